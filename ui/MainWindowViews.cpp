/*
 * Rebuilds the main window's views from the controller and its audio engine, and turns the effect
 * list's notifications back into controller calls. The refresh functions clear each control and
 * fill it again, so they can run at any time after the window has initialised. Two pieces of state
 * tie the paths together. `refreshingList` marks list changes the code makes itself, so that
 * `LVN_ITEMCHANGED` does not treat them as user clicks. `comboEntries` holds the chain selector's
 * items in the same order as the combo, so a combo index is also an index into that vector.
 * `tickMeters` runs on each timer tick; it drains the engine's peaks and counts a status message
 * down until the device status returns.
 */
#include "MainWindow.h"

#include "MeterControl.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "resources/resource.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

// The parts of the main window that show the program's state: status bar, meters, output hint,
// virtual-cable notice, effect list, chain selector, check boxes and device combos. Each is rebuilt
// whole from the controller and the engine; only the effect list's check boxes change a slot here.

namespace
{
    constexpr int informationTicks = 150;   // about 5 s of 33 ms ticks
    constexpr int errorTicks = 360;         // about 12 s

    // Puts spaces around each slash, so "Voice/Warm" shows as "Voice / Warm". The stored entry
    // text stays unspaced, because it is compared with the controller's chain names.
    juce::String withSpacedSeparators (const juce::String& name)
    {
        return name.replace ("/", " / ");
    }

    // The state image index sits in bits 12 and up of the item state, so the shift gives the image
    // number. This code uses 1 for a cleared box and 2 for a ticked one.
    int getStateImage (HWND list, int row)
    {
        return (int) ((UINT) SendMessageW (list, LVM_GETITEMSTATE, (WPARAM) row, LVIS_STATEIMAGEMASK) >> 12);
    }

    // Only the state image bits change; selection and focus stay as they are. The list answers
    // with `LVN_ITEMCHANGED`, which is why callers set `refreshingList` around this call.
    void setStateImage (HWND list, int row, int image)
    {
        LVITEMW item {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK ((UINT) image);
        SendMessageW (list, LVM_SETITEMSTATE, (WPARAM) row, reinterpret_cast<LPARAM> (&item));
    }

    // The chain selector's entries: each run of chains in one folder follows one header of that folder.
    std::vector<ComboEntry> makeComboEntries (const juce::StringArray& chains)
    {
        std::vector<ComboEntry> entries;
        juce::String lastFolder;

        for (auto& name : chains)
        {
            const auto folder = getChainNameParent (name);

            // Example: the chains "A", "F/B", "F/C", "G/D" give A, header F, F/B, F/C, header G,
            // G/D. A folder that comes back after a different folder, or after a top-level chain,
            // gets a second header.
            if (folder.isNotEmpty() && folder != lastFolder)
                entries.push_back ({ folder, true });

            // This also runs for top-level chains (empty folder), so a later chain in a folder
            // starts a new header.
            lastFolder = folder;
            entries.push_back ({ name, false });
        }

        return entries;
    }
}

//==============================================================================
void MainWindow::setStatus (const juce::String& text, bool isError)
{
    // Without a status bar, the countdown is left as it is.
    if (statusBar == nullptr)
        return;

    // The warning icon appears only for errors; a null icon clears any earlier one.
    SendMessageW (statusBar, SB_SETICON, 0, reinterpret_cast<LPARAM> (isError ? smallWarningIcon : nullptr));
    SendMessageW (statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM> (toWideString (text).c_str()));
    // `tickMeters` counts this down and puts the device status back when it reaches zero.
    statusCountdown = isError ? errorTicks : informationTicks;
}

void MainWindow::showDeviceStatus()
{
    if (statusBar == nullptr)
        return;

    // This text is kept when there is no device, or when the device reports a rate that is not
    // positive.
    juce::String text ("Audio is stopped");

    if (auto* device = controller->audioEngine.deviceManager.getCurrentAudioDevice())
    {
        const double rate = device->getCurrentSampleRate();
        const int block = device->getCurrentBufferSizeSamples();

        // Example: 48000 Hz with 480 samples gives "Running at 48.0 kHz, 480 samples (10.0 ms)".
        if (rate > 0)
            text = "Running at " + juce::String (rate / 1000.0, 1) + " kHz, " + juce::String (block) + " samples ("
                 + juce::String ((double) block * 1000.0 / rate, 1) + " ms)";
    }

    // The device status clears the icon but leaves `statusCountdown` untouched.
    SendMessageW (statusBar, SB_SETICON, 0, 0);
    SendMessageW (statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM> (toWideString (text).c_str()));
}

void MainWindow::tickMeters()
{
    auto& engine = controller->audioEngine;
    // The exchange resets each peak to zero, so every tick sees only the loudest sample since the
    // previous tick.
    const auto inPeak = engine.inputPeak.exchange (0.0f);
    const auto outPeak = engine.outputPeak.exchange (0.0f);

    // While nobody can see them the meters keep their last state; the peaks are still taken.
    if (IsWindowVisible (hwnd) && ! IsIconic (hwnd))
    {
        feedMeter (GetDlgItem (hwnd, IDC_INPUT_METER), inputMeterDb, inputClipTicks, inPeak);
        feedMeter (GetDlgItem (hwnd, IDC_OUTPUT_METER), outputMeterDb, outputClipTicks, outPeak);
    }

    // The countdown decreases only while it is positive. The device status is shown once, on the
    // tick that reaches zero; after that the count stays at zero.
    if (statusCountdown > 0 && --statusCountdown == 0)
        showDeviceStatus();
}

void MainWindow::updateOutputHint()
{
    const auto name = controller->audioEngine.getCurrentOutputDeviceName();
    juce::String text;

    // An empty name means there is no output device at all.
    if (name.isEmpty())
    {
        text = "Not sending audio anywhere yet. Install VB-Cable, or choose an output in Options > Settings.";
    }
    else if (name.containsIgnoreCase ("VB-Audio"))
    {
        // The chat program has to pick the cable's recording side as its microphone.
        const auto recordingSide = name.replace (" Input", " Output").replace (" In ", " Out ");
        // Example: "X Input (Y)" becomes "X Output (Y)". Both replacements run, so every match of
        // either pattern changes.
        text = juce::String (juce::CharPointer_UTF8 ("Set Input Device to \xe2\x80\x9c")) + recordingSide
             + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d."));
    }
    else
    {
        text = "Sending to \"" + name + "\". That isn't a virtual cable, so other apps won't see it as a microphone.";
    }

    SetDlgItemTextW (hwnd, IDC_OUTPUT_HINT, toWideString (text).c_str());
}

void MainWindow::updateCableNotice()
{
    // The notice counts as needed whenever the engine finds no cable output device.
    const bool missing = controller->audioEngine.findCableOutputDevice().isEmpty();

    // Only a change in presence shows or hides the four notice controls and lays the window out
    // again.
    if (missing == cableNoticeShown)
        return;

    cableNoticeShown = missing;

    for (int id : { IDC_CABLE_ICON, IDC_CABLE_TEXT, IDC_CABLE_DOWNLOAD, IDC_CABLE_CHECK })
        ShowWindow (GetDlgItem (hwnd, id), missing ? SW_SHOW : SW_HIDE);

    layoutControls();
}

//==============================================================================
void MainWindow::refreshPluginList()
{
    if (pluginList == nullptr)
        return;

    // A drag does not outlive the rows it started on: after a rebuild its indexes may name other
    // plugins, or rows of another chain.
    if (dragIndex >= 0)
    {
        // This clears the drop highlight and sets both drag indexes back to -1.
        endPluginDrag();

        // Capture is released only if this window holds it, so capture taken by another window is
        // left alone.
        if (GetCapture() == hwnd)
            ReleaseCapture();
    }

    // The selection is read before the items are deleted and restored after, clamped to the new
    // count. Example: row 5 selected with 3 new rows gives row 2; no selection (-1) gives row 0.
    const int selected = getSelectedPluginRow();
    const auto* chain = controller->audioEngine.activeChain.get();

    // Every insert and `setStateImage` call below raises `LVN_ITEMCHANGED`; this flag stops those
    // from switching slots on or off.
    refreshingList = true;
    SendMessageW (pluginList, WM_SETREDRAW, FALSE, 0);
    SendMessageW (pluginList, LVM_DELETEALLITEMS, 0, 0);

    // A null chain leaves the list empty, which makes the list ask for the empty-list text.
    const int count = chain != nullptr ? (int) chain->slots.size() : 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& slot = *chain->slots[(size_t) i];
        auto text = slot.getDisplayName();

        if (slot.plugin == nullptr)
            text << " (not found)";

        const auto wide = toWideString (text);
        LVITEMW item {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*> (wide.c_str());
        SendMessageW (pluginList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM> (&item));

        // Type, manufacturer and format are filled only for loaded plugins; missing slots leave
        // those columns blank.
        if (slot.plugin != nullptr)
        {
            const auto description = slot.plugin->getPluginDescription();
            setListItemText (pluginList, i, 1, getPluginTypeText (description));
            setListItemText (pluginList, i, 2, description.manufacturerName);
            setListItemText (pluginList, i, 3, description.pluginFormatName);
        }

        // Image 1 (cleared) is used for a missing or bypassed slot, and image 2 for an enabled
        // one.
        setStateImage (pluginList, i, slot.plugin == nullptr || slot.bypassed.load() ? 1 : 2);
    }

    SendMessageW (pluginList, WM_SETREDRAW, TRUE, 0);
    // Redraw was off while the list was filled, so the whole list is invalidated to paint the new
    // contents.
    InvalidateRect (pluginList, nullptr, TRUE);
    refreshingList = false;

    if (count > 0)
        selectPluginRow (juce::jlimit (0, count - 1, selected));
}

int MainWindow::getSelectedPluginRow() const
{
    // Gives -1 when the list does not exist.
    return pluginList != nullptr ? getSelectedListIndex (pluginList) : -1;
}

void MainWindow::selectPluginRow (int row)
{
    if (row < 0 || pluginList == nullptr)
        return;

    LVITEMW item {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    // The row gets both selection and focus, and `LVM_ENSUREVISIBLE` scrolls it into view.
    SendMessageW (pluginList, LVM_SETITEMSTATE, (WPARAM) row, reinterpret_cast<LPARAM> (&item));
    SendMessageW (pluginList, LVM_ENSUREVISIBLE, (WPARAM) row, FALSE);
}

bool MainWindow::isSlotMissing (int row) const
{
    const auto* chain = controller->audioEngine.activeChain.get();

    // True only for an in-range row of an existing chain whose plugin is null; a missing chain or
    // a bad row gives false.
    return chain != nullptr && juce::isPositiveAndBelow (row, (int) chain->slots.size())
        && chain->slots[(size_t) row]->plugin == nullptr;
}

BOOL MainWindow::handlePluginListNotify (NMHDR& header)
{
    switch (header.code)
    {
        case LVN_GETEMPTYMARKUP:
        {
            // The list sends this only when it is empty. The copy is bounded and then terminated,
            // and a message result of TRUE tells the list to use the text.
            auto& markup = reinterpret_cast<NMLVEMPTYMARKUP&> (header);
            markup.dwFlags = EMF_CENTERED;
            wcsncpy (markup.szMarkup, L"No effects in this chain yet.\nClick Add plugin to add one.",
                     std::size (markup.szMarkup) - 1);
            markup.szMarkup[std::size (markup.szMarkup) - 1] = 0;
            SetWindowLongPtrW (hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }

        case LVN_KEYDOWN:
        {
            const auto key = reinterpret_cast<NMLVKEYDOWN&> (header).wVKey;

            // Delete removes the selected plugin. Ctrl+D duplicates it; a negative `GetKeyState`
            // means Ctrl is held down.
            if (key == VK_DELETE)
                handleCommand (IDM_REMOVE_PLUGIN, 0, nullptr);
            else if (key == 'D' && GetKeyState (VK_CONTROL) < 0)
                handleCommand (IDM_DUPLICATE_PLUGIN, 0, nullptr);

            return TRUE;
        }

        case LVN_BEGINDRAG:
            // Both indexes start at the dragged row. Capturing the mouse sends later moves and the
            // button release to this window, even outside the list.
            dragIndex = dropIndex = reinterpret_cast<NMLISTVIEW&> (header).iItem;
            SetCapture (hwnd);
            return TRUE;

        case LVN_ITEMCHANGED:
        {
            const auto& change = reinterpret_cast<NMLISTVIEW&> (header);
            const int row = change.iItem;

            // Changes made by this code are ignored, as are notifications for all items at once
            // (row -1).
            if (refreshingList || row < 0)
                return TRUE;

            // Only state image changes, meaning check-box toggles, go on. Selection and focus
            // changes stop here.
            if ((change.uChanged & LVIF_STATE) == 0
                || ((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK) == 0)
                return TRUE;

            // This reads the image after the change: 1 means the user has just cleared the box.
            const bool cleared = getStateImage (pluginList, row) == 1;
            const auto* chain = controller->audioEngine.activeChain.get();

            if (isSlotMissing (row))
            {
                // A plugin that is not there cannot be switched on.
                if (! cleared)
                {
                    // The flag keeps this forced-back image from re-entering this handler.
                    refreshingList = true;
                    setStateImage (pluginList, row, 1);
                    refreshingList = false;
                }
            }
            else if (chain != nullptr && juce::isPositiveAndBelow (row, (int) chain->slots.size()))
            {
                const auto& slot = *chain->slots[(size_t) row];
                // A ticked box asks for the slot to be enabled. Success is judged below, from the
                // slot's `bypassed` flag after the call.
                controller->setPluginEnabled (row, ! cleared);

                // Refused while another chain operation runs: the box shows the slot as it is.
                if (slot.bypassed.load() != cleared)
                {
                    controller->reportBusy();
                    refreshingList = true;
                    setStateImage (pluginList, row, slot.bypassed.load() ? 1 : 2);
                    refreshingList = false;
                }
            }

            // The row is redrawn so custom draw greys or restores its text to match the new state.
            SendMessageW (pluginList, LVM_REDRAWITEMS, (WPARAM) row, (LPARAM) row);
            return TRUE;
        }

        case NM_CUSTOMDRAW:
        {
            auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&> (header);
            LONG_PTR result = CDRF_DODEFAULT;

            if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
            {
                // Asking for item notifications makes the list send `CDDS_ITEMPREPAINT` for each
                // row.
                result = CDRF_NOTIFYITEMDRAW;
            }
            else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
            {
                const auto* chain = controller->audioEngine.activeChain.get();
                const auto row = (int) draw.nmcd.dwItemSpec;

                if (chain != nullptr && juce::isPositiveAndBelow (row, (int) chain->slots.size()))
                {
                    const auto& slot = *chain->slots[(size_t) row];

                    // Missing or bypassed slots are drawn in grey text. `CDRF_NEWFONT` is needed
                    // for the list to use the changed colour.
                    if (slot.plugin == nullptr || slot.bypassed.load())
                    {
                        draw.clrText = GetSysColor (COLOR_GRAYTEXT);
                        result = CDRF_NEWFONT;
                    }
                }
            }

            // A dialog procedure returns its notification result through `DWLP_MSGRESULT`; the
            // `TRUE` return only marks the message as handled.
            SetWindowLongPtrW (hwnd, DWLP_MSGRESULT, result);
            return TRUE;
        }

        case NM_DBLCLK:
        {
            const int row = reinterpret_cast<NMITEMACTIVATE&> (header).iItem;

            if (row < 0)
                return TRUE;

            // Plugin windows do not open while a chain operation runs; the user gets the busy
            // report instead.
            if (controller->isChainOperationRunning())
                controller->reportBusy();
            else
                controller->openPluginWindow (row);

            return TRUE;
        }

        default:
            // Other notification codes return FALSE and fall to default handling.
            return FALSE;
    }
}

void MainWindow::endPluginDrag()
{
    if (dropIndex >= 0 && pluginList != nullptr)
    {
        // A zero state under the `LVIS_DROPHILITED` mask removes only the drop highlight from the
        // row.
        LVITEMW item {};
        item.stateMask = LVIS_DROPHILITED;
        SendMessageW (pluginList, LVM_SETITEMSTATE, (WPARAM) dropIndex, reinterpret_cast<LPARAM> (&item));
    }

    dragIndex = dropIndex = -1;
}

//==============================================================================
void MainWindow::refreshChainCombo()
{
    const auto combo = GetDlgItem (hwnd, IDC_CHAIN_COMBO);

    // An open list never changes under the pointer: it is rebuilt once it has closed.
    if (! initialised || SendMessageW (combo, CB_GETDROPPEDSTATE, 0, 0) != 0)
        return;

    // The entries are rebuilt in the same order as the items are added, so owner drawing and
    // selection can index `comboEntries` by combo index.
    SendMessageW (combo, CB_RESETCONTENT, 0, 0);
    comboEntries = makeComboEntries (listChains (controller->chainsFolder));
    // This stays -1 if the current chain is not listed; `CB_SETCURSEL` with -1 then leaves the
    // combo with no selection.
    lastComboSelection = -1;

    for (size_t i = 0; i < comboEntries.size(); ++i)
    {
        const auto& entry = comboEntries[i];
        SendMessageW (combo, CB_ADDSTRING, 0,
                      reinterpret_cast<LPARAM> (toWideString (withSpacedSeparators (entry.text)).c_str()));

        // Headers never match. The comparison uses the unspaced name.
        if (! entry.isHeader && entry.text == controller->currentChainName)
            lastComboSelection = (int) i;
    }

    SendMessageW (combo, CB_SETCURSEL, (WPARAM) lastComboSelection, 0);
}

MainWindow::ComboItemLook MainWindow::getComboItemLook (int index, bool inField) const
{
    // An index out of range gets a default look.
    if (! juce::isPositiveAndBelow (index, (int) comboEntries.size()))
        return {};

    const auto& entry = comboEntries[(size_t) index];
    ComboItemLook look;
    // Indents are pixels at 96 dpi; `drawChainComboItem` scales them.
    look.indent = 3;

    if (entry.isHeader)
    {
        look.text = withSpacedSeparators (entry.text);
        look.bold = true;
        return look;
    }

    const bool inFolder = getChainNameParent (entry.text).isNotEmpty();
    // The closed field shows the full spaced path. The open list shows only the last part of the
    // name, indented 14 more when it sits in a folder. Example: "F/B" shows as "F / B" in the
    // field and as "B" at indent 17 in the list.
    look.text = inField ? withSpacedSeparators (entry.text) : getChainNameLeaf (entry.text);

    if (inFolder && ! inField)
        look.indent += 14;

    // A chain with unsaved changes gets a trailing " *".
    if (controller->isChainDirty (entry.text))
        look.text << " *";

    return look;
}

void MainWindow::drawChainComboItem (const DRAWITEMSTRUCT& item)
{
    if (! juce::isPositiveAndBelow ((int) item.itemID, (int) comboEntries.size()))
        return;

    // `ODS_COMBOBOXEDIT` marks the drawing of the closed field, not of a list row.
    const bool inField = (item.itemState & ODS_COMBOBOXEDIT) != 0;
    const bool isHeader = comboEntries[(size_t) item.itemID].isHeader;
    // Headers are never highlighted, so hovering over one shows no selection bar.
    const bool highlighted = (item.itemState & ODS_SELECTED) != 0 && ! isHeader;
    const auto look = getComboItemLook ((int) item.itemID, inField);

    const auto dpi = (int) GetDpiForWindow (item.hwndItem);
    // Example: at 192 dpi, an indent of 17 becomes 34 pixels.
    auto scale = [dpi] (int n) { return MulDiv (n, dpi, 96); };

    const auto dc = item.hDC;

    // The field is not filled unless it is highlighted; the text is drawn transparently over the
    // background already there.
    if (highlighted)
        FillRect (dc, &item.rcItem, GetSysColorBrush (COLOR_HIGHLIGHT));
    else if (! inField)
        FillRect (dc, &item.rcItem, GetSysColorBrush (COLOR_WINDOW));

    SetBkMode (dc, TRANSPARENT);
    SetTextColor (dc, GetSysColor ((item.itemState & ODS_DISABLED) != 0 ? COLOR_GRAYTEXT
                                   : highlighted                         ? COLOR_HIGHLIGHTTEXT
                                                                         : COLOR_WINDOWTEXT));

    auto font = reinterpret_cast<HFONT> (SendMessageW (item.hwndItem, WM_GETFONT, 0, 0));

    if (look.bold)
    {
        // Made once per dialog font, not per drawn item.
        if (boldFont == nullptr || boldFontSource != font)
        {
            if (boldFont != nullptr)
                DeleteObject (boldFont);

            LOGFONTW logFont {};
            GetObjectW (font != nullptr ? font : GetStockObject (DEFAULT_GUI_FONT), sizeof (logFont), &logFont);
            logFont.lfWeight = FW_BOLD;
            boldFont = CreateFontIndirectW (&logFont);
            boldFontSource = font;
        }

        font = boldFont;
    }

    RECT textRect = item.rcItem;
    textRect.left += scale (look.indent);
    textRect.right -= scale (2);

    // The font is selected only if there is one, and the previous font is restored afterwards so
    // the device context goes back as it was received.
    const auto previous = font != nullptr ? SelectObject (dc, font) : nullptr;
    DrawTextW (dc, toWideString (look.text).c_str(), -1, &textRect,
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);

    if (previous != nullptr)
        SelectObject (dc, previous);
}

void MainWindow::handleChainComboSelection (HWND combo)
{
    const int index = (int) SendMessageW (combo, CB_GETCURSEL, 0, 0);

    if (! juce::isPositiveAndBelow (index, (int) comboEntries.size()))
        return;

    // A chain entry is remembered as the last real selection and then loaded.
    if (! comboEntries[(size_t) index].isHeader)
    {
        lastComboSelection = index;
        selectChain (comboEntries[(size_t) index].text);
        return;
    }

    // A header cannot be chosen. Clicked in a list that has just closed: back to the chain before.
    if (comboClosedUp)
    {
        SendMessageW (combo, CB_SETCURSEL, (WPARAM) lastComboSelection, 0);
        return;
    }

    // Reached with the arrow keys: on to the next chain in the direction of travel.
    const int step = lastComboSelection <= index ? 1 : -1;

    for (int i = index; juce::isPositiveAndBelow (i, (int) comboEntries.size()); i += step)
    {
        if (! comboEntries[(size_t) i].isHeader)
        {
            SendMessageW (combo, CB_SETCURSEL, (WPARAM) i, 0);
            lastComboSelection = i;
            selectChain (comboEntries[(size_t) i].text);
            return;
        }
    }

    // If no chain lies that way, the previous selection comes back.
    SendMessageW (combo, CB_SETCURSEL, (WPARAM) lastComboSelection, 0);
}

//==============================================================================
void MainWindow::refreshControls()
{
    auto& engine = controller->audioEngine;
    CheckDlgButton (hwnd, IDC_BYPASS_ALL, engine.bypassAll.load() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton (hwnd, IDC_MUTE, engine.muted.load() ? BST_CHECKED : BST_UNCHECKED);
    // Preview counts as on whenever the engine holds a preview device.
    CheckDlgButton (hwnd, IDC_PREVIEW, engine.preview.device != nullptr ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton (hwnd, IDC_GATE_ENABLE, controller->gateSettings.enabled ? BST_CHECKED : BST_UNCHECKED);

    // The threshold line sits where the meter's level for that many dB would end.
    auto marker = (WPARAM) -1;

    if (controller->gateSettings.enabled)
    {
        // Example: -30 dB gives 0.5, which becomes 5000. Thresholds at or below -60 dB give 0, and
        // those above 0 dB give 10000. With the gate off, the marker stays -1 and the meter hides
        // it.
        const auto fraction = juce::jlimit (0.0, 1.0, ((double) controller->gateSettings.thresholdDb + 60.0) / 60.0);
        marker = (WPARAM) std::lrint (fraction * 10000.0);
    }

    SendDlgItemMessageW (hwnd, IDC_INPUT_METER, WM_APP_METER_MARKER, marker, 0);

    updateOutputHint();
}

void MainWindow::refreshDevices()
{
    // Before initialisation the combos are not filled, and no status is shown.
    if (! initialised)
        return;

    const auto inputs = GetDlgItem (hwnd, IDC_INPUT_DEVICE);
    SendMessageW (inputs, CB_RESETCONTENT, 0, 0);

    // Item 0 is always the Windows default, so input device i sits at combo item i + 1.
    const auto automatic = "Windows default (" + controller->getDefaultInputDevice() + ")";
    SendMessageW (inputs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (toWideString (automatic).c_str()));

    inputDeviceNames = controller->audioEngine.getInputDeviceNames();

    for (auto& name : inputDeviceNames)
        SendMessageW (inputs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (toWideString (name).c_str()));

    // A chosen device that is not connected shows as the Windows default; the choice itself stays.
    const int chosen = controller->inputDeviceName.isNotEmpty() ? inputDeviceNames.indexOf (controller->inputDeviceName)
                                                                : -1;
    // An empty choice, or a device that is not found, gives -1 and selects item 0.
    SendMessageW (inputs, CB_SETCURSEL, (WPARAM) (chosen + 1), 0);

    SendDlgItemMessageW (hwnd, IDC_CHANNEL_MODE, CB_SETCURSEL, (WPARAM) controller->audioEngine.inputMode.load(), 0);

    // The notice and hint are refreshed here, because the device lists they depend on may just
    // have changed.
    updateCableNotice();
    updateOutputHint();

    // A status message still counting down stays.
    if (statusCountdown == 0)
        showDeviceStatus();
}
