/*
 * Moves text between juce::String and Win32 controls, sets up report-style list views, and turns a
 * plugin's category into its Type text. A list view's column order travels as comma-separated
 * column indexes: getListViewColumnOrder writes the string, setListViewColumnOrder checks all of
 * it before applying it, and the restore and store pair keep it in a property set under the
 * caller's key.
 */
#include "UiHelpers.h"

#include <uxtheme.h>

#include <cstdlib>
#include <vector>

std::wstring toWideString (const juce::String& text)
{
    // The copy ends at the first null character in the text.
    return std::wstring (text.toWideCharPointer());
}

juce::String getWindowTextString (HWND hwnd)
{
    const int length = GetWindowTextLengthW (hwnd);

    if (length <= 0)
        return {};

    // One element more than the length leaves room for the null that GetWindowTextW writes.
    std::vector<wchar_t> buffer ((size_t) length + 1, 0);
    GetWindowTextW (hwnd, buffer.data(), length + 1);
    return juce::String (buffer.data());
}

namespace
{
    int getColumnCount (HWND list)
    {
        // Columns are counted on the list's header control.
        auto header = (HWND) SendMessageW (list, LVM_GETHEADER, 0, 0);
        return (int) SendMessageW (header, HDM_GETITEMCOUNT, 0, 0);
    }
}

juce::String getListViewColumnOrder (HWND list)
{
    const int count = getColumnCount (list);

    if (count <= 0)
        return {};

    std::vector<int> order ((size_t) count, 0);

    // A return of 0 means the order could not be read.
    if (SendMessageW (list, LVM_GETCOLUMNORDERARRAY, (WPARAM) count, (LPARAM) order.data()) == 0)
        return {};

    juce::StringArray parts;

    for (auto index : order)
        parts.add (juce::String (index));

    return parts.joinIntoString (",");
}

void setListViewColumnOrder (HWND list, const juce::String& value)
{
    const int count = getColumnCount (list);

    if (count <= 0)
        return;

    juce::StringArray parts;
    parts.addTokens (value, ",", "");

    // "0,1" for a three-column list, for example, is ignored whole.
    if (parts.size() != count)
        return;

    std::vector<bool> named ((size_t) count, false);
    std::vector<int> order;

    for (auto& part : parts)
    {
        // Read as atoi would (leading blanks, sign, digits), without its undefined overflow.
        const auto number = std::strtoll (part.toRawUTF8(), nullptr, 10);

        // Each index must be in range and appear once: with three columns "0,2,1" gives the order
        // 0, 2, 1, while "0,0,1" stops at the second 0 and nothing is applied.
        if (number < 0 || number >= count || named[(size_t) number])
            return;

        named[(size_t) number] = true;
        order.push_back ((int) number);
    }

    SendMessageW (list, LVM_SETCOLUMNORDERARRAY, (WPARAM) count, (LPARAM) order.data());
}

void restoreListViewColumnOrder (HWND list, juce::PropertySet& settings, const juce::String& key)
{
    setListViewColumnOrder (list, settings.getValue (key, {}));
}

void storeListViewColumnOrder (HWND list, juce::PropertySet& settings, const juce::String& key)
{
    settings.setValue (key, getListViewColumnOrder (list));
}

int getClientWidth (HWND hwnd)
{
    RECT rc {};
    GetClientRect (hwnd, &rc);
    return rc.right - rc.left;
}

int getSelectedListIndex (HWND list)
{
    return (int) SendMessageW (list, LVM_GETNEXTITEM, (WPARAM) -1, MAKELPARAM (LVNI_SELECTED, 0));
}

void setListItemText (HWND list, int item, int subItem, const juce::String& text)
{
    // wide must outlive the SendMessageW call that reads it.
    auto wide = toWideString (text);
    LVITEMW lvItem {};
    lvItem.iSubItem = subItem;
    lvItem.pszText = wide.data();
    SendMessageW (list, LVM_SETITEMTEXTW, (WPARAM) item, (LPARAM) &lvItem);
}

int insertListColumn (HWND list, int index, const wchar_t* title, int width)
{
    LVCOLUMNW column {};
    column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<wchar_t*> (title);
    column.iSubItem = index;
    return (int) SendMessageW (list, LVM_INSERTCOLUMNW, (WPARAM) index, (LPARAM) &column);
}

void applyListViewStyle (HWND list)
{
    SetWindowTheme (list, L"Explorer", nullptr);
    // With a mask of 0 every bit of lParam applies, so these replace any extended styles the list
    // had.
    SendMessageW (list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                  LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
}

juce::String getPluginTypeText (const juce::PluginDescription& description)
{
    static const char* const uninformative[] = { "Fx", "Effect", "Unknown", "Mono", "Stereo", "Ambisonics",
                                                 "OnlyRT", "OnlyOfflineProcess", "NoOfflineProcess" };

    juce::StringArray parts;
    parts.addTokens (description.category, "|", "");
    parts.trim();
    parts.removeEmptyStrings();

    // Removed in any letter case; a category made only of these words gives an empty string.
    for (auto* word : uninformative)
        parts.removeString (word, true);

    return parts.joinIntoString (", ");
}
