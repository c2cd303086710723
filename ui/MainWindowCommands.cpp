/*
 * Turns command ids from the menu bar, the controls, the popup menus and the notification-area
 * menu into calls on the controller. handleCommand first routes two ranges, the notification-area
 * chain list and the effect-list commands, then single ids through a switch, sharing one case
 * between a button and its menu item. The prompt functions pair each question or dialog with
 * whileChainsHeld, check with isStillCurrent that the chain asked about is still current, and only
 * then call the controller, showing any error with showFailure. The two popup menus are built from
 * the list's state at the moment they open, and the chosen item is passed back into handleCommand
 * with code 0.
 */
#include "MainWindow.h"

#include "DialogLaunchers.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "resources/resource.h"

#include <shellapi.h>

// The main window's commands: the menu bar, the buttons, combos and check boxes, the popup menus of
// the effect list and the New button, the notification-area menu's commands, and the flows that ask
// the user before they change the chain library.
//
// A question box or a dialog runs a message loop of its own, which still delivers hotkeys, tray
// commands and posted calls. Each flow therefore holds the controller's chain operation across every
// box and dialog it opens (the chain commands refuse to start meanwhile), lets it go before it calls
// the controller, and acts on nothing when the current chain has changed all the same. A command the
// user gives while a chain operation runs (a plugin that pumps messages while it loads) does nothing
// but say so. A chain command that fails shows why in a box as well as on the status bar.

namespace
{
    // Opened with the shell's default handler by both the download button and its menu item.
    constexpr const wchar_t* cableDownloadPage = L"https://vb-audio.com/Cable/";
    // Shown as the link text and used as the link target in the About box.
    constexpr const wchar_t* aboutLinkAddress = L"https://vocanta.example/";
    // Shown in the About box's heading.
    constexpr const char* programVersion = "1.0.1";

    juce::String quoted (const juce::String& name)
    {
        // No escaping: a name that holds quotes is shown as it stands.
        return "\"" + name + "\"";
    }

    void appendItem (HMENU menu, int id, const wchar_t* text, bool enabled, bool checked = false)
    {
        // A disabled item is greyed rather than hidden, so the menu keeps the same shape.
        AppendMenuW (menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED) | (checked ? MF_CHECKED : MF_UNCHECKED),
                     (UINT_PTR) id, text);
    }

    HRESULT CALLBACK aboutBoxCallback (HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR)
    {
        // For TDN_HYPERLINK_CLICKED, lParam is the href of the clicked link.
        if (notification == TDN_HYPERLINK_CLICKED)
            ShellExecuteW (nullptr, L"open", reinterpret_cast<const wchar_t*> (lParam), nullptr, nullptr,
                           SW_SHOWNORMAL);

        // S_OK for every notification, so the task dialog goes on with its default handling.
        return S_OK;
    }

    // Holds the chain commands off while a question or a dialog of a flow is open.
    template <typename Function>
    auto whileChainsHeld (AppController& controller, Function&& function)
    {
        // The hold lasts only for the call: once this returns, the controller's chain commands can
        // run again.
        const AppController::ScopedChainOperation hold (controller);
        // The return type follows the wrapped function: bool for the launchers, int for message
        // boxes and the scan.
        return function();
    }

    int askWhileChainsHeld (AppController& controller, HWND owner, const juce::String& text,
                            const juce::String& caption, UINT style)
    {
        return whileChainsHeld (controller, [&]
        {
            // The temporary wide strings live until the end of the full expression, so their c_str
            // pointers stay valid for the whole call.
            return MessageBoxW (owner, toWideString (text).c_str(), toWideString (caption).c_str(), style);
        });
    }

    // After a question or a dialog: false, with the views brought up to date, when the chain it was
    // about is no longer the current one.
    bool isStillCurrent (MainWindow& window, const juce::String& chain)
    {
        if (window.controller->currentChainName == chain)
            return true;

        // Refreshes the chain selector, the controls and the effect list to show the chain that is
        // current now.
        window.handleChainChanged();
        return false;
    }

    // True, with the user told, when a chain operation is running and a command must wait.
    bool refuseWhileBusy (AppController& controller)
    {
        if (! controller.isChainOperationRunning())
            return false;

        controller.reportBusy();
        return true;
    }

    void showFailure (MainWindow& window, const juce::String& error, const juce::String& caption)
    {
        // An empty error shows no box.
        if (error.isNotEmpty())
            askWhileChainsHeld (*window.controller, window.hwnd, error, caption, MB_OK | MB_ICONWARNING);
    }

    bool runNameDialog (MainWindow& window, const juce::String& caption, juce::String& text)
    {
        auto& launch = getDialogLaunchers().chainName;

        // A launcher that is not set makes the flow end as if the user had cancelled.
        if (! launch)
            return false;

        // text is both the proposal shown and, on OK, what the user typed.
        return whileChainsHeld (*window.controller, [&] { return launch (window.hwnd, caption, text); });
    }
}

//==============================================================================
void MainWindow::handleCommand (int id, int code, HWND control)
{
    auto& launchers = getDialogLaunchers();
    auto& engine = controller->audioEngine;

    // Chains of the notification-area menu, by position in a fresh list: one past the end is no chain.
    if (id >= IDM_TRAY_CHAIN_FIRST && id <= IDM_TRAY_CHAIN_LAST)
    {
        // The list is read at click time: IDM_TRAY_CHAIN_FIRST + 2, for example, picks the third
        // chain now in the folder.
        selectChain (listChains (controller->chainsFolder)[id - IDM_TRAY_CHAIN_FIRST]);
        return;
    }

    // The effect list's commands work on its selected row, which a running chain operation may be changing.
    if (id >= IDM_OPEN_PLUGIN_WINDOW && id <= IDM_DUPLICATE_PLUGIN)
    {
        // One busy check covers all six effect-list commands.
        if (! refuseWhileBusy (*controller))
            runPluginListCommand (id);

        return;
    }

    switch (id)
    {
        case IDOK:
            // Enter: the dialog manager's default command. Only the effect list gives it a meaning.
            if (GetFocus() == pluginList && pluginList != nullptr)
                handleCommand (IDM_OPEN_PLUGIN_WINDOW, 0, nullptr);
            break;

        case IDCANCEL:
            // Esc never closes the main window.
            break;

        case IDC_CABLE_DOWNLOAD:
        case IDM_GET_CABLE:
            ShellExecuteW (nullptr, L"open", cableDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
            break;

        case IDC_CABLE_CHECK:
            checkCableAgain();
            break;

        case IDC_INPUT_DEVICE:
            if (code == CBN_SELCHANGE)
            {
                const int item = (int) SendDlgItemMessageW (hwnd, IDC_INPUT_DEVICE, CB_GETCURSEL, 0, 0);
                // Entry 0 of the combo stands apart from the device names, which start at entry 1:
                // entry 3 is inputDeviceNames[2], while entry 0 or CB_ERR (-1) gives an empty
                // name.
                controller->setInputDevice (item <= 0 ? juce::String() : inputDeviceNames[item - 1]);
            }
            break;

        case IDC_CHANNEL_MODE:
            if (code == CBN_SELCHANGE)
            {
                const int item = (int) SendDlgItemMessageW (hwnd, IDC_CHANNEL_MODE, CB_GETCURSEL, 0, 0);
                // The clamp turns CB_ERR (-1) into mode 0.
                controller->setInputChannelMode (juce::jlimit (0, 2, item));
            }
            break;

        case IDC_GATE_ENABLE:
        {
            // A copy with only the flag changed, so the gate's other settings are passed back as
            // they are.
            auto gate = controller->gateSettings;
            gate.enabled = IsDlgButtonChecked (hwnd, IDC_GATE_ENABLE) == BST_CHECKED;
            controller->setGateSettings (gate);
            setStatus (gate.enabled ? "Noise gate on" : "Noise gate off", false);
            break;
        }

        case IDC_GATE_SETTINGS:
        case IDM_NOISE_GATE:
            if (launchers.noiseGate && ! refuseWhileBusy (*controller))
            {
                launchers.noiseGate (hwnd, *controller);
                // The dialog may have changed the gate, so the check box and the controls are
                // brought up to date afterwards.
                refreshControls();
            }
            break;

        case IDC_CHAIN_COMBO:
            if (code == CBN_SELCHANGE)
            {
                handleChainComboSelection (GetDlgItem (hwnd, IDC_CHAIN_COMBO));
            }
            else if (code == CBN_CLOSEUP)
            {
                // The close is handled in a posted message, which runs after the combo's own
                // close-up processing has returned.
                comboClosedUp = true;
                PostMessageW (hwnd, WM_APP_CHAIN_COMBO_CLOSED, 0, 0);
            }
            break;

        case IDC_NEW_CHAIN:
        case IDM_NEW_CHAIN:
            promptNewChain();
            break;

        case IDC_ADD_PLUGIN:
        case IDM_ADD_PLUGIN:
            promptAddPlugin();
            break;

        case IDC_SAVE_CHAIN:
        case IDM_SAVE_CHAIN:
            if (! refuseWhileBusy (*controller))
            {
                juce::String error;

                if (! controller->saveCurrentChain (&error))
                    showFailure (*this, error, "Save Chain");
            }
            break;

        case IDC_SAVE_CHAIN_AS:
        case IDM_SAVE_CHAIN_AS:
            promptSaveChainAs();
            break;

        case IDC_BYPASS_ALL:
            // The check box has already changed when this runs; it toggles only when that differs
            // from the engine, so a click never flips a state back into line with a box it already
            // matches.
            if ((IsDlgButtonChecked (hwnd, IDC_BYPASS_ALL) == BST_CHECKED) != engine.bypassAll.load())
                controller->toggleBypass();
            break;

        case IDC_MUTE:
            if ((IsDlgButtonChecked (hwnd, IDC_MUTE) == BST_CHECKED) != engine.muted.load())
                controller->toggleMute();
            break;

        case IDC_PREVIEW:
            // refreshControls then shows what the controller actually holds after the request.
            controller->setPreviewEnabled (IsDlgButtonChecked (hwnd, IDC_PREVIEW) == BST_CHECKED);
            refreshControls();
            break;

        case IDM_REVERT_CHAIN:
            promptRevertChain();
            break;

        case IDM_RENAME_CHAIN:
            promptRenameChain();
            break;

        case IDM_DUPLICATE_CHAIN:
            if (! refuseWhileBusy (*controller))
            {
                juce::String error;
                // The result is not tested: a non-empty error alone decides whether a box appears.
                controller->duplicateCurrentChain (&error);
                showFailure (*this, error, "Duplicate Chain");
            }
            break;

        case IDM_DELETE_CHAIN:
            promptDeleteChain();
            break;

        case IDM_OPEN_CHAINS_FOLDER:
            // Opens the folder in the shell; nothing happens when it does not exist.
            if (controller->chainsFolder.exists())
                juce::Process::openDocument (controller->chainsFolder.getFullPathName(), {});
            break;

        case IDM_EXIT:
        case IDM_TRAY_EXIT:
            // Destroying the window, not teardown, is what this command does; teardown later finds
            // it gone through IsWindow.
            DestroyWindow (hwnd);
            break;

        case IDM_PLUGIN_FOLDERS:
            if (launchers.pluginFolders && ! refuseWhileBusy (*controller))
                whileChainsHeld (*controller, [&] { return launchers.pluginFolders (hwnd, controller); });
            break;

        case IDM_SCAN_PLUGINS:
            if (! refuseWhileBusy (*controller))
                scanForNewPlugins();
            break;

        case IDM_MUTE:
        case IDM_TRAY_MUTE:
            controller->toggleMute();
            break;

        case IDM_PREVIEW:
        case IDM_TRAY_PREVIEW:
            // Turns preview on when no preview device is open, and off otherwise.
            controller->setPreviewEnabled (engine.preview.device == nullptr);
            refreshControls();
            break;

        case IDM_BYPASS_ALL:
        case IDM_TRAY_BYPASS_ALL:
            controller->toggleBypass();
            break;

        case IDM_SETTINGS:
            if (launchers.settings && ! refuseWhileBusy (*controller))
                launchers.settings (hwnd, *controller);
            break;

        case IDM_ABOUT:
            showAbout();
            break;

        case IDM_TRAY_OPEN:
            showAndActivate();
            break;

        default:
            break;
    }
}

void MainWindow::runPluginListCommand (int id)
{
    // Every command needs a selected row; without one it does nothing.
    const int row = getSelectedPluginRow();

    if (row < 0)
        return;

    // The count is read before any change, so the move bounds refer to the list as it stands.
    const int count = (int) SendMessageW (pluginList, LVM_GETITEMCOUNT, 0, 0);

    switch (id)
    {
        case IDM_OPEN_PLUGIN_WINDOW:
            controller->openPluginWindow (row);
            break;

        case IDM_ENABLE_PLUGIN:
        {
            // The list's own notification then switches the slot.
            const auto image = (UINT) SendMessageW (pluginList, LVM_GETITEMSTATE, (WPARAM) row, LVIS_STATEIMAGEMASK) >> 12;
            LVITEMW item {};
            item.stateMask = LVIS_STATEIMAGEMASK;
            item.state = INDEXTOSTATEIMAGEMASK (image == 1 ? 2u : 1u);
            SendMessageW (pluginList, LVM_SETITEMSTATE, (WPARAM) row, reinterpret_cast<LPARAM> (&item));
            break;
        }

        case IDM_MOVE_PLUGIN_UP:
        case IDM_MOVE_PLUGIN_DOWN:
        {
            // Up from row 0 gives -1 and down from the last row gives count; the bounds test
            // rejects both, so nothing moves.
            const int target = id == IDM_MOVE_PLUGIN_UP ? row - 1 : row + 1;

            if (juce::isPositiveAndBelow (target, count))
            {
                controller->movePlugin (row, target);
                selectPluginRow (target);
            }
            break;
        }

        case IDM_REMOVE_PLUGIN:
            controller->removePlugin (row);
            // The count is read again after the removal, so removing the last row selects the new
            // last row.
            selectPluginRow (juce::jmin (row, (int) SendMessageW (pluginList, LVM_GETITEMCOUNT, 0, 0) - 1));
            break;

        case IDM_DUPLICATE_PLUGIN:
            // A slot whose plugin is missing cannot be duplicated; the wait cursor covers the
            // synchronous load of the copy.
            if (! isSlotMissing (row))
            {
                SetCursor (LoadCursorW (nullptr, IDC_WAIT));

                // An empty error means the copy was made, and it sits just below the original.
                if (controller->duplicatePlugin (row).isEmpty())
                    selectPluginRow (row + 1);
            }
            break;

        default:
            break;
    }
}

void MainWindow::checkCableAgain()
{
    // A cable installed since the start is only seen after the device list is read again.
    controller->audioEngine.rescanDevices();
    const auto opening = controller->openAudioDevice (true);

    // Read after the reopening attempt: while the notice is still up, the status reports that the
    // cable is still missing.
    if (cableNoticeShown)
        setStatus ("Still can't find VB-Cable. Did you restart after installing it?", true);
    else if (opening == AppController::DeviceOpening::deferred)
        setStatus ("VB-Cable found. The devices are opened again once the current operation ends.", false);
    else if (opening != AppController::DeviceOpening::failed)   // a failure has said why already
        setStatus ("VB-Cable found. You're all set.", false);
}

//==============================================================================
bool MainWindow::confirmSaveChanges (bool& stash)
{
    // By default, and in every case except No, stash stays true; No clears it and still lets the
    // flow go on.
    stash = true;

    if (! controller->currentChainDirty)
        return true;

    // The name is copied before the question, because the box's message loop can switch chains.
    const auto chain = controller->currentChainName;
    const int answer = askWhileChainsHeld (*controller, hwnd, "Do you want to save changes to " + quoted (chain) + "?",
                                           "Vocanta", MB_YESNOCANCEL | MB_ICONWARNING);

    // A chain that changed while the box was open cancels the flow, and the views have already
    // been refreshed.
    if (! isStillCurrent (*this, chain))
        return false;

    switch (answer)
    {
        case IDYES:
        {
            // A failed save keeps the chain and its edits where they are.
            juce::String error;
            const bool saved = controller->saveCurrentChain (&error);

            if (! saved)
                showFailure (*this, error, "Save Chain");

            // The flow goes on only if the save worked.
            return saved;
        }

        case IDNO:
            stash = false;
            return true;

        default:
            // Cancel, and a box that failed with 0, both stop the flow.
            return false;
    }
}

void MainWindow::selectChain (juce::String name)
{
    if (! refuseWhileBusy (*controller))
    {
        const auto from = controller->currentChainName;
        bool stash = true;

        // An empty name, a name equal to the current chain, or a cancelled question all fall
        // through to the refresh below.
        if (name.isNotEmpty() && name != from && confirmSaveChanges (stash))
        {
            controller->switchToChain (name, stash);
            return;
        }
    }

    // The selector shows the current chain again.
    refreshChainCombo();
}

void MainWindow::promptNewChain()
{
    if (refuseWhileBusy (*controller))
        return;

    const auto from = controller->currentChainName;
    bool stash = true;

    if (! confirmSaveChanges (stash))
        return;

    // The proposal sits in the same folder as the current chain and is made unique there; only its
    // last part is offered for editing.
    const auto proposal = makeUniqueChainName (controller->chainsFolder,
                                               joinChainName (getChainNameParent (from), "New chain"));
    auto text = getChainNameLeaf (proposal);

    // The check after the dialog matters because confirmSaveChanges may have saved, and the
    // dialog's loop may have switched chains.
    if (! runNameDialog (*this, "New Chain", text) || ! isStillCurrent (*this, from))
        return;

    juce::String error;
    // The typed text goes to the controller as it is, with the stash choice from the save
    // question.
    controller->createChain (text, stash, &error);
    showFailure (*this, error, "New Chain");
}

void MainWindow::promptRenameChain()
{
    if (refuseWhileBusy (*controller))
        return;

    const auto chain = controller->currentChainName;
    auto text = getChainNameLeaf (chain);

    if (! runNameDialog (*this, "Rename Chain", text) || ! isStillCurrent (*this, chain))
        return;

    juce::String error;

    // The rename reports its error through a reference and the box is shown straight away, not
    // through showFailure.
    if (! controller->renameCurrentChain (text, error))
        askWhileChainsHeld (*controller, hwnd, error, "Rename Chain", MB_OK | MB_ICONWARNING);
}

void MainWindow::promptSaveChainAs()
{
    if (refuseWhileBusy (*controller))
        return;

    const auto chain = controller->currentChainName;
    const auto& folder = controller->chainsFolder;
    // The proposal starts from a unique variant of the current name, so accepting it unchanged
    // never replaces a file.
    auto text = getChainNameLeaf (makeUniqueChainName (folder, chain));

    // Runs again with the text the user typed after a declined replacement or a failed save, and
    // stops on cancel, success or a change of chain.
    for (;;)
    {
        if (! runNameDialog (*this, "Save Chain As", text) || ! isStillCurrent (*this, chain))
            return;

        // The resolved name is used only for the existence test and the question below.
        const auto name = controller->resolveChainName (text);

        // Names differing only in letter case are one file here: no question about the chain's own file.
        if (name != chain && getChainFile (folder, name) != getChainFile (folder, chain)
            && getChainFile (folder, name).existsAsFile())
        {
            const int answer = askWhileChainsHeld (*controller, hwnd,
                                                   "There's already a chain called " + quoted (name) + ". Replace it?",
                                                   "Save Chain As", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);

            if (! isStillCurrent (*this, chain))
                return;

            // No goes back to the name dialog, with the typed text kept.
            if (answer != IDYES)
                continue;
        }

        // The controller resolves the typed text itself; given the resolved name it would resolve it a
        // second time (a top-level "/Name" typed inside a folder would land in that folder).
        juce::String error;

        if (controller->saveCurrentChainAs (text, error))
            return;

        askWhileChainsHeld (*controller, hwnd, error, "Save Chain As", MB_OK | MB_ICONWARNING);

        // The error box also ran a message loop, so the chain is checked again before the dialog
        // reopens.
        if (! isStillCurrent (*this, chain))
            return;
    }
}

void MainWindow::promptRevertChain()
{
    if (refuseWhileBusy (*controller))
        return;

    const auto chain = controller->currentChainName;
    const int answer = askWhileChainsHeld (*controller, hwnd,
                                           "Discard your changes to " + quoted (chain)
                                               + " and go back to the saved version?",
                                           "Revert to Saved", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);

    // The answer counts only if the chain is still the one the question named.
    if (isStillCurrent (*this, chain) && answer == IDYES)
        controller->revertCurrentChain();
}

void MainWindow::promptDeleteChain()
{
    if (refuseWhileBusy (*controller))
        return;

    // A fresh folder listing; with one chain or none, deletion is refused before any question.
    if (listChains (controller->chainsFolder).size() <= 1)
    {
        askWhileChainsHeld (*controller, hwnd, "This is your only chain, so it can't be deleted.", "Delete Chain",
                            MB_OK | MB_ICONINFORMATION);
        return;
    }

    const auto chain = controller->currentChainName;
    const int answer = askWhileChainsHeld (*controller, hwnd,
                                           "Delete the chain " + quoted (chain)
                                               + "?\n\nIt will be moved to the Recycle Bin.",
                                           "Delete Chain", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);

    if (isStillCurrent (*this, chain) && answer == IDYES)
    {
        juce::String error;
        controller->deleteCurrentChain (&error);
        showFailure (*this, error, "Delete Chain");
    }
}

void MainWindow::promptAddPlugin()
{
    auto& launch = getDialogLaunchers().addPlugin;

    if (! launch || refuseWhileBusy (*controller))
        return;

    const auto chain = controller->currentChainName;
    juce::PluginDescription chosen;

    // The launcher fills chosen and returns false on cancel; the chain is checked after the dialog
    // closes.
    if (! whileChainsHeld (*controller, [&] { return launch (hwnd, controller, chosen); })
        || ! isStillCurrent (*this, chain))
        return;

    // The wait cursor covers the synchronous load of the plugin.
    SetCursor (LoadCursorW (nullptr, IDC_WAIT));
    const auto error = controller->addPlugin (chosen);

    if (error.isNotEmpty())
        askWhileChainsHeld (*controller, hwnd, quoted (chosen.name) + " couldn't be loaded.\n\n" + error, "Add Plugin",
                            MB_OK | MB_ICONWARNING);
    else
        selectPluginRow ((int) SendMessageW (pluginList, LVM_GETITEMCOUNT, 0, 0) - 1);
}

void MainWindow::scanForNewPlugins()
{
    auto& scan = getDialogLaunchers().scan;

    // Without a scan there is nothing to report.
    if (! scan || controller->isChainOperationRunning())
        return;

    // The scan launcher returns the number of plugins it found.
    const int found = whileChainsHeld (*controller, [&] { return scan (hwnd, controller); });
    // One gives "1 new plugin found"; any other count uses the plural.
    setStatus ("Scan finished: " + juce::String (found) + (found == 1 ? " new plugin found" : " new plugins found"),
               false);
}

void MainWindow::showAbout()
{
    const auto instruction = toWideString (juce::String ("Vocanta v") + programVersion);
    const auto content = std::wstring (L"Run VST effects into any application.\n\n<a href=\"") + aboutLinkAddress
                       + L"\">" + aboutLinkAddress + L"</a>";

    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof (config);
    config.hwndParent = hwnd;
    config.hInstance = GetModuleHandleW (nullptr);
    // Links go to aboutBoxCallback, the program's big icon replaces a stock one, and Esc or the
    // close box end the dialog.
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_USE_HICON_MAIN | TDF_ALLOW_DIALOG_CANCELLATION
                   | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"About Vocanta";
    config.hMainIcon = bigIcon;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.c_str();
    config.pfCallback = aboutBoxCallback;

    // Modal; which button ended it does not matter.
    TaskDialogIndirect (&config, nullptr, nullptr, nullptr);
}

//==============================================================================
void MainWindow::showPluginListMenu (int x, int y)
{
    const int row = getSelectedPluginRow();
    const int count = (int) SendMessageW (pluginList, LVM_GETITEMCOUNT, 0, 0);
    // loaded needs a selected row whose plugin is present; ticked treats any state image other
    // than 1 as ticked, including none.
    const bool loaded = row >= 0 && ! isSlotMissing (row);
    const bool ticked = row >= 0
                     && ((UINT) SendMessageW (pluginList, LVM_GETITEMSTATE, (WPARAM) row, LVIS_STATEIMAGEMASK) >> 12) != 1;

    auto menu = CreatePopupMenu();
    appendItem (menu, IDM_OPEN_PLUGIN_WINDOW, L"&Open plugin window", loaded);
    appendItem (menu, IDM_ENABLE_PLUGIN, L"&Enabled", loaded, ticked);
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, IDM_MOVE_PLUGIN_UP, L"Move &up", row > 0);
    // With three rows, row 2 is the last and cannot move down.
    appendItem (menu, IDM_MOVE_PLUGIN_DOWN, L"Move &down", row >= 0 && row < count - 1);
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, IDM_DUPLICATE_PLUGIN, L"Du&plicate\tCtrl+D", loaded);
    appendItem (menu, IDM_REMOVE_PLUGIN, L"&Remove\tDel", row >= 0);
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, IDM_ADD_PLUGIN, L"&Add plugin...", true);

    // The default item is shown in bold and matches what Enter on the list does.
    if (loaded)
        SetMenuDefaultItem (menu, IDM_OPEN_PLUGIN_WINDOW, FALSE);

    // TPM_RETURNCMD returns the chosen id rather than posting WM_COMMAND, and handleCommand then
    // runs it through the same busy checks as the other paths; 0 means the menu was dismissed.
    const int chosen = (int) TrackPopupMenuEx (menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, hwnd, nullptr);
    DestroyMenu (menu);

    if (chosen != 0)
        handleCommand (chosen, 0, nullptr);
}

void MainWindow::showChainMenu (int x, int y)
{
    auto menu = CreatePopupMenu();
    appendItem (menu, IDM_REVERT_CHAIN, L"Re&vert to saved", true);
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, IDM_RENAME_CHAIN, L"&Rename...", true);
    appendItem (menu, IDM_DUPLICATE_CHAIN, L"D&uplicate", true);
    // Deletion is offered only when the folder holds more than one chain, the same rule
    // promptDeleteChain applies.
    appendItem (menu, IDM_DELETE_CHAIN, L"&Delete...", listChains (controller->chainsFolder).size() > 1);
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, IDM_OPEN_CHAINS_FOLDER, L"&Open chains folder", true);

    // The chain menu is opened without TPM_RIGHTBUTTON, so only the left button selects its items.
    const int chosen = (int) TrackPopupMenuEx (menu, TPM_RETURNCMD, x, y, hwnd, nullptr);
    DestroyMenu (menu);

    if (chosen != 0)
        handleCommand (chosen, 0, nullptr);
}
