// The resources linked into the program: the templates of the main window, the dialogs and the
// parameter window, the menu bar, the named icon and the manifest.

#include "WindowHarness.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <map>
#include <cwchar>
#include <vector>

using namespace vocanta::test;

namespace
{
// Dialog procedure for the created templates: it returns TRUE for WM_INITDIALOG, which lets the
// dialog manager give focus to the first tab stop, and FALSE for every other message, so each
// dialog runs on default handling and shows only what its template builds.
INT_PTR CALLBACK stubDialogProc (HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// One row of a dialog's expected layout, checked both against the stored template and against the
// window the dialog manager creates from it; coordinates and sizes are in dialog units, as the
// template stores them.
struct ExpectedControl
{
    // The control id; static labels that no code addresses use -1.
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    DWORD type;      // the low style bits that pick the control's kind (BS_*, SS_*, CBS_* ...)
    DWORD styles;    // the other styles beside WS_CHILD and WS_VISIBLE
    // Whether the template sets WS_VISIBLE; the main window's first four rows are stored hidden,
    // and every other row in the tables is stored visible.
    bool visible;
};

// Marks rows whose kind is not checked through a type mask: the template must then hold nothing
// beyond WS_CHILD, WS_VISIBLE and styles, and the created control's type bits are not compared.
constexpr DWORD noType = 0xFFFFFFFF;

// In template order, which is also the tab order.
const std::vector<ExpectedControl> mainControls {
    { 1001, "Static", "", 7, 7, 20, 20, SS_ICON, SS_REALSIZECONTROL, false },
    { 1002, "Static", "", 32, 7, 250, 20, SS_LEFT, SS_NOPREFIX | WS_GROUP, false },
    { 1003, "Button", "&Download VB-Cable...", 32, 30, 80, 14, BS_PUSHBUTTON, WS_TABSTOP, false },
    { 1004, "Button", "Check a&gain", 116, 30, 60, 14, BS_PUSHBUTTON, WS_TABSTOP, false },
    { 1010, "Button", "Microphone", 7, 50, 276, 50, BS_GROUPBOX, 0, true },
    { 1011, "ComboBox", "", 14, 62, 180, 200, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, true },
    { 1012, "ComboBox", "", 200, 62, 76, 100, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, true },
    { 1013, "VocantaMeter", "", 14, 80, 262, 7, noType, 0, true },
    { 1014, "Button", "Noise gat&e", 14, 90, 60, 10, BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { 1015, "Button", "Gate sett&ings...", 80, 88, 64, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 1020, "Button", "Effect chain", 7, 104, 276, 170, BS_GROUPBOX, 0, true },
    { 1021, "ComboBox", "", 14, 116, 200, 200, CBS_DROPDOWNLIST,
      CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, true },
    { 1022, "Button", "&New...", 220, 115, 56, 14, BS_SPLITBUTTON, WS_TABSTOP, true },
    { 1023, "Button", "&Add plugin...", 14, 136, 64, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 1024, "Button", "&Save", 82, 136, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 1025, "Button", "Sa&ve As...", 136, 136, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 1026, "SysListView32", "", 14, 154, 262, 112, LVS_REPORT,
      LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, true },
    { 1030, "Button", "Output", 7, 278, 276, 58, BS_GROUPBOX, 0, true },
    { 1031, "VocantaMeter", "", 14, 292, 180, 7, noType, 0, true },
    { 1032, "Button", "&Bypass all effects", 200, 290, 80, 10, BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { 1034, "Button", "&Mute", 14, 304, 60, 14, BS_AUTOCHECKBOX, BS_PUSHLIKE | WS_TABSTOP, true },
    { 1035, "Button", "P&review", 78, 304, 60, 14, BS_AUTOCHECKBOX, BS_PUSHLIKE | WS_TABSTOP, true },
    { 1033, "Static", "", 14, 306, 262, 24, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
};

// Rows of the chain name dialog; only OK carries BS_DEFPUSHBUTTON, and the edit box follows its
// label directly, so the label's access key moves focus into it.
const std::vector<ExpectedControl> chainNameControls {
    { 5001, "Static", "&Name:", 7, 7, 206, 8, SS_LEFT, WS_GROUP, true },
    { 5002, "Edit", "", 7, 18, 206, 13, noType, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, true },
    { IDOK, "Button", "OK", 109, 43, 50, 14, BS_DEFPUSHBUTTON, WS_TABSTOP, true },
    { IDCANCEL, "Button", "Cancel", 163, 43, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
};

// Rows of the noise gate dialog: five triples of label, trackbar and value text, one per gate
// setting, each label 3 units lower than its trackbar (40 against 37). The value texts carry
// SS_NOPREFIX, so an ampersand in a shown value is drawn as it is.
const std::vector<ExpectedControl> noiseGateControls {
    { 7001, "Button", "&Enable noise gate", 7, 7, 150, 10, BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { 7002, "Static", "", 160, 7, 93, 10, SS_RIGHT, SS_NOPREFIX | WS_GROUP, true },
    { 7003, "VocantaMeter", "", 7, 21, 246, 8, noType, 0, true },
    { -1, "Static", "&Threshold:", 7, 40, 50, 8, SS_LEFT, WS_GROUP, true },
    { 7010, "msctls_trackbar32", "", 58, 37, 150, 14, noType, TBS_NOTICKS | WS_TABSTOP, true },
    { 7020, "Static", "", 212, 40, 41, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { -1, "Static", "&Attack:", 7, 58, 50, 8, SS_LEFT, WS_GROUP, true },
    { 7011, "msctls_trackbar32", "", 58, 55, 150, 14, noType, TBS_NOTICKS | WS_TABSTOP, true },
    { 7021, "Static", "", 212, 58, 41, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { -1, "Static", "&Hold:", 7, 76, 50, 8, SS_LEFT, WS_GROUP, true },
    { 7012, "msctls_trackbar32", "", 58, 73, 150, 14, noType, TBS_NOTICKS | WS_TABSTOP, true },
    { 7022, "Static", "", 212, 76, 41, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { -1, "Static", "&Release:", 7, 94, 50, 8, SS_LEFT, WS_GROUP, true },
    { 7013, "msctls_trackbar32", "", 58, 91, 150, 14, noType, TBS_NOTICKS | WS_TABSTOP, true },
    { 7023, "Static", "", 212, 94, 41, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { -1, "Static", "Red&uction:", 7, 112, 50, 8, SS_LEFT, WS_GROUP, true },
    { 7014, "msctls_trackbar32", "", 58, 109, 150, 14, noType, TBS_NOTICKS | WS_TABSTOP, true },
    { 7024, "Static", "", 212, 112, 41, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { 7031, "Static", "Sound below the threshold is turned down. Talk normally and set the threshold just above your "
                      "background noise: the line on the meter.", 7, 130, 246, 16, SS_LEFT, WS_GROUP, true },
    { 7030, "Button", "&Defaults", 7, 155, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { IDOK, "Button", "Close", 203, 155, 50, 14, BS_DEFPUSHBUTTON, WS_TABSTOP, true },
};

// Rows of the settings dialog under four group boxes whose ids are -1; the row order is also the
// order in which the created children must be found.
const std::vector<ExpectedControl> settingsControls {
    { -1, "Button", "Output", 7, 7, 256, 86, BS_GROUPBOX, 0, true },
    { -1, "Static", "&Send processed audio to:", 14, 19, 242, 8, SS_LEFT, WS_GROUP, true },
    { 6001, "ComboBox", "", 14, 29, 242, 200, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, true },
    { 6009, "Static", "Discord and other apps hear this. VB-Cable is recommended; use Preview to hear yourself.",
      14, 45, 242, 16, SS_LEFT, WS_GROUP, true },
    { -1, "Static", "&Preview plays through:", 14, 63, 242, 8, SS_LEFT, WS_GROUP, true },
    { 6011, "ComboBox", "", 14, 73, 242, 200, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, true },
    { -1, "Button", "Latency", 7, 98, 256, 48, BS_GROUPBOX, 0, true },
    { 6002, "ComboBox", "", 14, 110, 242, 200, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, true },
    { 6010, "Static", "Lower is more responsive but uses more CPU. Pick a higher value if you hear crackles.",
      14, 126, 242, 16, SS_LEFT, WS_GROUP, true },
    { -1, "Button", "General", 7, 151, 256, 56, BS_GROUPBOX, 0, true },
    { 6003, "Button", "Start Vocanta &when Windows starts (minimised to the tray)", 14, 163, 242, 10,
      BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { 6004, "Button", "Keep running in the &tray when the window is closed", 14, 177, 242, 10,
      BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { 6005, "Button", "Global &hotkeys: Ctrl+Alt+1-9 chains, Ctrl+Alt+0 bypass, Ctrl+Alt+M mute", 14, 191, 242, 10,
      BS_AUTOCHECKBOX, WS_TABSTOP, true },
    { -1, "Button", "Plugins", 7, 212, 256, 50, BS_GROUPBOX, 0, true },
    { 6008, "Static", "", 14, 224, 242, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { 6006, "Button", "Plugin &folders...", 14, 238, 70, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 6007, "Button", "S&can for new plugins", 88, 238, 80, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { IDOK, "Button", "Close", 213, 269, 50, 14, BS_DEFPUSHBUTTON, WS_TABSTOP, true },
};

// Low style bits that hold a control's kind, used to compare the created control with
// ExpectedControl::type; for combo boxes the two low bits tell CBS_SIMPLE, CBS_DROPDOWN and
// CBS_DROPDOWNLIST apart. Classes not listed give 0, and each row of such a class uses noType, so
// the mask is never applied to them.
DWORD typeMask (const juce::String& className)
{
    if (className.equalsIgnoreCase ("Button"))  return BS_TYPEMASK;
    if (className.equalsIgnoreCase ("Static"))  return SS_TYPEMASK;
    if (className.equalsIgnoreCase ("ComboBox")) return 0x3;
    if (className.equalsIgnoreCase ("SysListView32")) return LVS_TYPEMASK;
    return 0;
}

// The dialog template as stored in the program, read back from its resource (DLGTEMPLATEEX).
struct TemplateItem
{
    // Read straight from one DLGITEMTEMPLATEEX entry; the entry's help id is read and dropped.
    DWORD exStyle = 0, style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    // The class is a name, or for the six predefined classes their name found by ordinal; the text
    // is empty when the template stores none and "#n" when it stores an ordinal.
    juce::String className, text;
};

struct DialogTemplate
{
    DWORD exStyle = 0, style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    // Menu resource id when the template names its menu by ordinal; 0 when it has no menu or names
    // it by a string.
    int menu = 0;
    juce::String title, fontName;
    // Stays 0, and fontName stays empty, when the template lacks DS_SETFONT.
    int fontPoints = 0;
    std::vector<TemplateItem> items;
};

// Cursor over the raw template bytes; each read copies with memcpy, which allows unaligned
// positions, and moves p past what it read, so the calls must follow the template's field order
// exactly.
struct TemplateReader
{
    const uint8_t* p;

    WORD word() { WORD w; memcpy (&w, p, 2); p += 2; return w; }
    DWORD dword() { DWORD d; memcpy (&d, p, 4); p += 4; return d; }
    short coord() { return (short) word(); }
    // Rounds p up to the next multiple of n, n being a power of two: with n 4, an address ending
    // in 6 becomes one ending in 8, and an address already on the boundary is left unchanged.
    void alignTo (size_t n) { p = reinterpret_cast<const uint8_t*> ((reinterpret_cast<uintptr_t> (p) + n - 1) & ~(uintptr_t) (n - 1)); }

    // Reads a zero-terminated UTF-16 string and moves past it and its terminator, two bytes per
    // wchar_t on Windows; an empty string still takes two bytes.
    juce::String string()
    {
        juce::String s (reinterpret_cast<const wchar_t*> (p));
        p += (wcslen (reinterpret_cast<const wchar_t*> (p)) + 1) * 2;
        return s;
    }

    // A string, or an ordinal (shown as "#n", or as the class name for the predefined classes).
    juce::String stringOrOrdinal (bool isClass)
    {
        // The first word decides the form: 0 for none, 0xFFFF for an ordinal in the next word,
        // anything else is the first character of a string.
        const WORD first = word();

        if (first == 0)
            return {};

        if (first == 0xFFFF)
        {
            const WORD ordinal = word();
            // Ordinals 0x80 to 0x85 name the predefined control classes in this order, so 0x82
            // reads as "Static"; other ordinals, or any ordinal outside a class field, read as
            // "#n".
            static const char* const classes[] = { "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" };

            if (isClass && ordinal >= 0x80 && ordinal <= 0x85)
                return classes[ordinal - 0x80];

            // Example: a menu stored as ordinal 700 reads as "#700", which readDialogTemplate
            // turns back into 700.
            return "#" + juce::String (ordinal);
        }

        // The word just read was the string's first character, so step back and read the whole
        // string.
        p -= 2;
        return string();
    }
};

// Finds the dialog resource (type 5, RT_DIALOG) with this id in the running executable and parses
// it as an extended template. EXPECT is used because gtest's ASSERT macros work only in functions
// returning void; when the resource is missing, the empty template returned makes the caller's
// checks fail.
DialogTemplate readDialogTemplate (int id)
{
    auto resource = FindResourceW (nullptr, MAKEINTRESOURCEW (id), MAKEINTRESOURCEW (5));
    EXPECT_NE (resource, nullptr);
    DialogTemplate t;

    if (resource == nullptr)
        return t;

    TemplateReader r { static_cast<const uint8_t*> (LockResource (LoadResource (nullptr, resource))) };
    // An extended template starts with version 1 and then the signature 0xFFFF; an old-style
    // DLGTEMPLATE fails here and is misread after.
    EXPECT_EQ (r.word(), 1);         // version
    EXPECT_EQ (r.word(), 0xFFFF);    // extended template
    r.dword();                       // help id
    t.exStyle = r.dword();
    t.style = r.dword();
    // Number of controls; the loop below reads exactly this many entries.
    const int count = r.word();
    t.x = r.coord(); t.y = r.coord(); t.cx = r.coord(); t.cy = r.coord();
    const auto menu = r.stringOrOrdinal (false);
    t.menu = menu.startsWith ("#") ? menu.substring (1).getIntValue() : 0;
    // The dialog's window class, read only to move past it.
    r.stringOrOrdinal (true);
    t.title = r.string();

    // The font block exists only when DS_SETFONT is set; reading it otherwise would misread the
    // first control.
    if ((t.style & DS_SETFONT) != 0)
    {
        t.fontPoints = r.word();
        r.word();    // weight
        // Italic and character set are one byte each, read together as one word.
        r.word();    // italic, charset
        t.fontName = r.string();
    }

    for (int i = 0; i < count; ++i)
    {
        // Each control entry starts on a 4-byte boundary, so the padding after the previous
        // entry's text or extra data is skipped first.
        r.alignTo (4);
        TemplateItem item;
        r.dword();   // help id
        item.exStyle = r.dword();
        item.style = r.dword();
        item.x = r.coord(); item.y = r.coord(); item.cx = r.coord(); item.cy = r.coord();
        // The id is a DWORD in the extended form; a stored 0xFFFFFFFF becomes -1 through the int
        // cast, matching the -1 of the label rows.
        item.id = (int) r.dword();
        item.className = r.stringOrOrdinal (true);
        item.text = r.stringOrOrdinal (false);
        // Count of creation-data bytes after the text, skipped; the next entry's alignment starts
        // from the end of them.
        const WORD extra = r.word();
        r.p += extra;
        t.items.push_back (item);
    }

    return t;
}

// The template holds exactly the specified controls, in order, with exactly their styles; the
// created dialog holds them at their places with their classes and texts.
void expectControls (HWND dialog, const DialogTemplate& t, const std::vector<ExpectedControl>& wanted)
{
    // An ASSERT here ends only this helper, so a count mismatch skips the per-row checks instead
    // of indexing past the end of either vector.
    const auto n = wanted.size();
    ASSERT_EQ (t.items.size(), n);
    std::vector<int> order;
    std::vector<HWND> children;   // in template order; labels share the id -1

    // Walking from the first child along GW_HWNDNEXT follows z-order, which the dialog manager
    // builds in template order, so a row moved in the template moves the tab order and shows up in
    // the final comparison.
    for (auto child = GetWindow (dialog, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
    {
        order.push_back (GetDlgCtrlID (child));
        children.push_back (child);
    }

    ASSERT_EQ (children.size(), n);

    // Filled with each row's id, repeated -1s included, so the final comparison also checks where
    // each label sits.
    std::vector<int> expectedOrder;

    for (size_t i = 0; i < n; ++i)
    {
        const auto& want = wanted[i];
        const auto& item = t.items[i];
        expectedOrder.push_back (want.id);
        // Adds the row's id to every failure message inside this iteration.
        SCOPED_TRACE (want.id);

        EXPECT_EQ (item.id, want.id);
        EXPECT_TRUE (item.className.equalsIgnoreCase (want.className)) << item.className;
        EXPECT_EQ (item.text, want.text);
        // The template's style must match exactly: for the Mute button that is WS_CHILD |
        // WS_VISIBLE | BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, so a style added in the
        // resource without a matching row fails here.
        EXPECT_EQ (item.style, WS_CHILD | (want.visible ? WS_VISIBLE : 0u) | (want.type == noType ? 0u : want.type)
                                   | want.styles);
        EXPECT_EQ (item.exStyle, 0u);
        EXPECT_EQ (item.x, want.x);
        EXPECT_EQ (item.y, want.y);
        EXPECT_EQ (item.cx, want.cx);
        EXPECT_EQ (item.cy, want.cy);

        auto control = children[i];
        EXPECT_TRUE (getClassName (control).equalsIgnoreCase (want.className)) << getClassName (control);
        EXPECT_EQ (getText (control), want.text);

        // A created control may carry style bits the template did not set, so only visibility and
        // the type bits are compared.
        const auto style = (DWORD) GetWindowLongW (control, GWL_STYLE);
        EXPECT_EQ ((style & WS_VISIBLE) != 0, want.visible);

        if (want.type != noType)
            EXPECT_EQ (style & typeMask (want.className), want.type);

        // dialogUnitsToPixels and getRectInParent come from the window harness; left, top and
        // width are compared in pixels, and height below except for combo boxes.
        const auto expected = dialogUnitsToPixels (dialog, want.x, want.y, want.cx, want.cy);
        const auto actual = getRectInParent (control);
        EXPECT_EQ (actual.left, expected.left);
        EXPECT_EQ (actual.top, expected.top);
        EXPECT_EQ (actual.right - actual.left, expected.right - expected.left);

        // A combo box's template height is the extent of its drop-down list, not its own.
        if (! getClassName (control).equalsIgnoreCase ("ComboBox"))
            EXPECT_EQ (actual.bottom - actual.top, expected.bottom - expected.top);
    }

    // Compared after every row, so one misplaced control reports both its own mismatches and the
    // whole order.
    EXPECT_EQ (order, expectedOrder);
}

// Creates a dialog modelessly from its resource, owned by a test window, and destroys it after the
// test; the destructor body runs before the members are destroyed, so the dialog goes before its
// owner.
struct DialogFixture : public testing::Test
{
    HWND create (int id)
    {
        // Called before each creation; CreateDialogParamW returns nullptr when a control cannot be
        // created, which the tests report together with GetLastError.
        initialiseWindowsUi();
        dialog = CreateDialogParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (id), owner.getHandle(),
                                     stubDialogProc, 0);
        return dialog;
    }

    ~DialogFixture() override
    {
        if (dialog != nullptr)
            DestroyWindow (dialog);
    }

    TestWindow owner;
    HWND dialog = nullptr;
};
} // namespace

// Checks the main window's template field by field, then the created window: its menu, client
// width, every control, the split button and a screenshot.
TEST_F (DialogFixture, MainWindowTemplate)
{
    const auto t = readDialogTemplate (IDD_MAIN);
    EXPECT_EQ (t.style, (DWORD) (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
                                 | DS_SETFONT));
    EXPECT_EQ (t.exStyle, (DWORD) (WS_EX_CONTROLPARENT | WS_EX_APPWINDOW));
    EXPECT_EQ (t.x, 0);
    EXPECT_EQ (t.y, 0);
    EXPECT_EQ (t.cx, 290);
    EXPECT_EQ (t.cy, 350);
    // The template names its menu by ordinal 700, and the created window must then have a bar of
    // four top-level menus, as MainMenuBar lists.
    EXPECT_EQ (t.menu, 700);
    EXPECT_EQ (t.title, "Vocanta");
    EXPECT_EQ (t.fontPoints, 9);
    EXPECT_EQ (t.fontName, "Segoe UI");

    ASSERT_NE (create (IDD_MAIN), nullptr) << GetLastError();
    EXPECT_EQ (getText (dialog), "Vocanta");

    const auto style = (DWORD) GetWindowLongW (dialog, GWL_STYLE);
    const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    EXPECT_EQ (style & wanted, wanted);
    // The template leaves WS_VISIBLE unset, so creation alone must not show the window.
    EXPECT_FALSE (IsWindowVisible (dialog));
    const auto exStyle = (DWORD) GetWindowLongW (dialog, GWL_EXSTYLE);
    EXPECT_EQ (exStyle & (WS_EX_CONTROLPARENT | WS_EX_APPWINDOW), (DWORD) (WS_EX_CONTROLPARENT | WS_EX_APPWINDOW));

    auto menu = GetMenu (dialog);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (GetMenuItemCount (menu), 4);

    RECT client {};
    GetClientRect (dialog, &client);
    // Only the client width is compared for the main window; the modal dialogs compare both width
    // and height.
    const auto size = dialogUnitsToPixels (dialog, 0, 0, 290, 350);
    EXPECT_EQ (client.right, size.right);

    expectControls (dialog, t, mainControls);

    // The split button only exists in Common Controls 6, which the manifest asks for.
    BUTTON_SPLITINFO info {};
    // The mask asks only for the split style; a nonzero result is what shows that the control
    // handled the message.
    info.mask = BCSIF_STYLE;
    EXPECT_TRUE (SendMessageW (GetDlgItem (dialog, IDC_NEW_CHAIN), BCM_GETSPLITINFO, 0, (LPARAM) &info));

    // A screenshot for people looking at the layout; its file must read back as the window's image.
    SetWindowPos (dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    // A fixed file name in the working directory, read back at once to check its size.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("vocanta-dialog-100.png");
    ASSERT_TRUE (saveWindowPng (dialog, file));
    auto image = juce::ImageFileFormat::loadFrom (file);
    RECT window {};
    GetWindowRect (dialog, &window);
    // The image must cover the whole window rectangle, frame, caption and menu bar included, not
    // only the client area.
    EXPECT_EQ (image.getWidth(), window.right - window.left);
    EXPECT_EQ (image.getHeight(), window.bottom - window.top);
}

// The parameter window's template: its rows are made at run time, so it holds no controls.
TEST_F (DialogFixture, ParamWindowTemplate)
{
    const auto t = readDialogTemplate (IDD_PARAM_WINDOW);
    // Pins the identifier's number as well as its template, so a renumbered resource fails here.
    EXPECT_EQ (IDD_PARAM_WINDOW, 800);
    // Unlike the modal dialogs: resizable, with WS_CLIPCHILDREN and a minimise box, but no modal
    // frame and no DS_CENTER.
    EXPECT_EQ (t.style, (DWORD) (WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX
                                 | DS_SETFONT));
    EXPECT_EQ (t.exStyle, 0u);
    EXPECT_EQ (t.cx, 320);
    EXPECT_EQ (t.cy, 100);
    EXPECT_EQ (t.menu, 0);
    EXPECT_EQ (t.title, "");
    EXPECT_EQ (t.fontPoints, 9);
    EXPECT_EQ (t.fontName, "Segoe UI");
    EXPECT_TRUE (t.items.empty());
}

//==============================================================================
namespace
{
// An expected menu entry; a separator's text is not compared.
struct ExpectedMenuItem
{
    UINT id;   // 0: separator
    const char* text;
};

struct ExpectedMenu
{
    const char* title;
    std::vector<ExpectedMenuItem> items;
};

// The menu bar in order, separators included, since items are compared position by position.
const ExpectedMenu mainMenu[] = {
    { "&Chain", { { 40001, "&New chain..." }, { 40007, "&Save\tCtrl+S" }, { 40008, "Save &As..." },
                  { 40009, "Re&vert to saved" }, { 0, "" }, { 40002, "&Rename..." }, { 40003, "D&uplicate" },
                  { 40004, "&Delete..." }, { 0, "" }, { 40005, "&Open chains folder" }, { 0, "" },
                  { 40006, "E&xit" } } },
    { "&Plugins", { { 40010, "&Add plugin..." }, { 0, "" }, { 40011, "Plugin &folders..." },
                    { 40012, "&Scan for new plugins" } } },
    { "&Options", { { 40022, "&Mute\tCtrl+Alt+M" }, { 40023, "&Preview" },
                    { 40020, "&Bypass all effects\tCtrl+Alt+0" }, { 0, "" }, { 40024, "Noise &gate..." },
                    { 40021, "&Settings..." } } },
    { "&Help", { { 40030, "Get &VB-Cable..." }, { 0, "" }, { 40031, "&About Vocanta" } } },
};

} // namespace

// Loads the menu resource on its own and compares each top-level title, each drop-down's item
// count, every id and text, and that no item opens a further submenu.
TEST (Menus, MainMenuBar)
{
    auto menu = LoadMenuW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDR_MAIN_MENU));
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (GetMenuItemCount (menu), (int) std::size (mainMenu));

    for (int i = 0; i < (int) std::size (mainMenu); ++i)
    {
        const auto& want = mainMenu[i];
        SCOPED_TRACE (want.title);
        const auto top = readMenuItem (menu, i);
        EXPECT_EQ (top.text, want.title);
        ASSERT_NE (top.submenu, nullptr);
        ASSERT_EQ (GetMenuItemCount (top.submenu), (int) want.items.size());

        for (int j = 0; j < (int) want.items.size(); ++j)
        {
            const auto item = readMenuItem (top.submenu, j);
            SCOPED_TRACE (j);
            // A row with id 0 must be a separator, and any other row must not be.
            EXPECT_EQ (item.separator, want.items[(size_t) j].id == 0);
            EXPECT_EQ (item.submenu, nullptr);

            if (! item.separator)
            {
                EXPECT_EQ (item.id, want.items[(size_t) j].id);
                EXPECT_EQ (item.text, want.items[(size_t) j].text);
            }
        }
    }

    DestroyMenu (menu);
}

// The main window's access keys, read from its template and its menu bar: Alt+letter reaches the first
// control with that key and only then the menu, so no two of them may share a letter.
TEST (Menus, EveryControlAndMenuOfTheMainWindowHasItsOwnAccessKey)
{
    // Finds the character after the first single ampersand, upper-cased: "Sa&ve As..." gives 'V',
    // "&&" is skipped, and an ampersand in the last position gives nothing because the loop stops
    // one short of the end; 0 means no key.
    auto accessKey = [] (const juce::String& text) -> juce::juce_wchar
    {
        for (int i = 0; i < text.length() - 1; ++i)
        {
            if (text[i] != '&')
                continue;

            if (text[i + 1] != '&')
                return juce::CharacterFunctions::toUpperCase (text[i + 1]);

            ++i;   // "&&" is a plain ampersand
        }

        return 0;
    };

    // Each access key with every text that uses it; a key with two texts is a clash.
    std::map<juce::juce_wchar, juce::StringArray> owners;

    // Group boxes such as "Microphone" have no ampersand and add nothing.
    for (const auto& item : readDialogTemplate (IDD_MAIN).items)
        if (const auto key = accessKey (item.text))
            owners[key].add (item.text);

    auto menu = LoadMenuW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDR_MAIN_MENU));
    ASSERT_NE (menu, nullptr);

    // Only the top-level titles take part, because items inside a drop-down have their keys only
    // while it is open.
    for (int i = 0; i < GetMenuItemCount (menu); ++i)
        if (const auto key = accessKey (readMenuItem (menu, i).text))
            owners[key].add (readMenuItem (menu, i).text);

    DestroyMenu (menu);

    // Every button and check box of the window and every menu has one (the read found them all).
    EXPECT_EQ (owners.size(), 15u);

    // Each key must belong to one text; on failure the message names the key and all of its texts.
    for (const auto& [key, texts] : owners)
        EXPECT_EQ (texts.size(), 1) << juce::String::charToString (key) << ": " << texts.joinIntoString (", ");
}

//==============================================================================
TEST (Icon, LoadsByNameAtEverySize)
{
    // The icon is asked for by its name, not an id, at each size, and the bitmap behind it must be
    // exactly that wide.
    for (int size : { 16, 20, 24, 32, 48, 64, 256 })
    {
        SCOPED_TRACE (size);
        auto icon = (HICON) LoadImageW (GetModuleHandleW (nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, 0);
        ASSERT_NE (icon, nullptr);

        ICONINFO info {};
        ASSERT_TRUE (GetIconInfo (icon, &info));
        BITMAP bitmap {};
        // A monochrome icon has no colour bitmap, only a mask twice as tall as the icon, which is
        // why only the width is compared.
        GetObjectW (info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof (bitmap), &bitmap);
        EXPECT_EQ (bitmap.bmWidth, size);

        // GetIconInfo hands back bitmaps that the caller must delete; the icon was loaded without
        // LR_SHARED, so it is destroyed too.
        if (info.hbmColor != nullptr)
            DeleteObject (info.hbmColor);
        DeleteObject (info.hbmMask);
        DestroyIcon (icon);
    }
}

TEST (Manifest, AsInvokerWithCommonControls6)
{
    // The manifest is resource type 24 (RT_MANIFEST) with id 1, the one Windows reads when the
    // process starts.
    auto resource = FindResourceW (nullptr, MAKEINTRESOURCEW (1), MAKEINTRESOURCEW (24));
    ASSERT_NE (resource, nullptr);
    auto* data = static_cast<const char*> (LockResource (LoadResource (nullptr, resource)));
    // The resource has no terminator, so its byte size bounds the string.
    const juce::String text (juce::CharPointer_UTF8 (data), (size_t) SizeofResource (nullptr, resource));

    // The program must run with the user's own rights and ask for version 6 of the common
    // controls, which the split button check relies on.
    EXPECT_TRUE (text.contains ("requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\""));
    EXPECT_TRUE (text.contains ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_TRUE (text.contains ("publicKeyToken=\"6595b64144ccf1df\""));
    // No DPI-awareness setting of any spelling may appear in the manifest.
    EXPECT_FALSE (text.containsIgnoreCase ("dpiAware"));
}

//==============================================================================
// The plugin dialogs: Add Plugin, Plugin Folders and Scanning.
namespace
{
// Rows of the Add Plugin dialog; the edit box follows the search label directly, so the label's
// access key moves focus into it.
const std::vector<ExpectedControl> addPluginControls {
    { 2000, "Static", "&Search:", 7, 9, 30, 8, SS_LEFT, WS_GROUP, true },
    { 2001, "Edit", "", 40, 7, 273, 13, noType, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, true },
    { 2002, "SysListView32", "", 7, 26, 306, 176, LVS_REPORT, LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
      true },
    { 2005, "Static", "", 7, 206, 306, 8, SS_LEFT, SS_NOPREFIX | WS_GROUP, true },
    { 2003, "Button", "Plugin &folders...", 7, 229, 70, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 2004, "Button", "S&can for new plugins", 81, 229, 80, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { IDOK, "Button", "Add", 209, 229, 50, 14, BS_DEFPUSHBUTTON, WS_TABSTOP, true },
    { IDCANCEL, "Button", "Cancel", 263, 229, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
};

// Rows of the Plugin Folders dialog; the list box has noType, so only its full template style is
// checked.
const std::vector<ExpectedControl> pluginFoldersControls {
    { 3005, "Static", "Vocanta looks for VST plugins in these folders and all of their subfolders.", 7, 7, 286, 16,
      SS_LEFT, WS_GROUP, true },
    { 3001, "ListBox", "", 7, 26, 222, 138, noType,
      LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, true },
    { 3002, "Button", "&Add folder...", 235, 26, 58, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 3003, "Button", "&Remove", 235, 44, 58, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { 3004, "Button", "Restore &defaults", 235, 62, 58, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
    { IDOK, "Button", "OK", 189, 169, 50, 14, BS_DEFPUSHBUTTON, WS_TABSTOP, true },
    { IDCANCEL, "Button", "Cancel", 243, 169, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
};

// Rows of the scan progress dialog: the path text 4001 uses SS_PATHELLIPSIS, so a long path is
// shortened in its middle, and Cancel is the only button and not a default one.
const std::vector<ExpectedControl> scanControls {
    { 4003, "Static", "Looking for VST plugins. Each one is briefly loaded to check it works.", 7, 7, 246, 8, SS_LEFT,
      WS_GROUP, true },
    { 4001, "Static", "", 7, 20, 246, 8, SS_LEFT, SS_NOPREFIX | SS_PATHELLIPSIS | WS_GROUP, true },
    { 4002, "msctls_progress32", "", 7, 32, 246, 10, noType, WS_BORDER, true },
    { IDCANCEL, "Button", "Cancel", 203, 51, 50, 14, BS_PUSHBUTTON, WS_TABSTOP, true },
};

// One modal dialog to check: its resource id, the number that id must have, whether it has a close
// box, its size in dialog units, its title and its rows.
struct ModalDialogCase
{
    const char* name;
    int id;
    int expectedId;
    bool closeBox;
    int cx, cy;
    const char* title;
    const std::vector<ExpectedControl>* controls;
};

// gtest calls this to print a parameter, so failures name the dialog instead of dumping the
// struct's bytes.
void PrintTo (const ModalDialogCase& c, std::ostream* os) { *os << c.name; }

// Gives every parameterised case DialogFixture's creation and clean-up.
class ModalDialogTemplates : public DialogFixture, public testing::WithParamInterface<ModalDialogCase> {};
} // namespace

// A modal dialog of the program: centred, in 9 pt "Segoe UI", without a menu, as large as its template
// says, with exactly its controls.
TEST_P (ModalDialogTemplates, AsStoredAndAsCreated)
{
    const auto& c = GetParam();
    // Pins each identifier's number, as ParamWindowTemplate does.
    EXPECT_EQ (c.id, c.expectedId);

    const auto t = readDialogTemplate (c.id);
    // closeBox decides WS_SYSMENU, the only template style that differs between the cases.
    EXPECT_EQ (t.style, (DWORD) (WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT
                                 | (c.closeBox ? WS_SYSMENU : 0)));
    EXPECT_EQ (t.exStyle, 0u);
    EXPECT_EQ (t.cx, c.cx);
    EXPECT_EQ (t.cy, c.cy);
    EXPECT_EQ (t.menu, 0);
    EXPECT_EQ (t.title, c.title);
    EXPECT_EQ (t.fontPoints, 9);
    EXPECT_EQ (t.fontName, "Segoe UI");

    ASSERT_NE (create (c.id), nullptr) << GetLastError();
    EXPECT_EQ (getText (dialog), c.title);
    EXPECT_EQ (GetMenu (dialog), nullptr);

    const auto style = (DWORD) GetWindowLongW (dialog, GWL_STYLE);
    const DWORD wanted = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
    EXPECT_EQ (style & wanted, wanted);
    // Compared both ways: the scan dialog must lack the close box and each other dialog must have
    // it.
    EXPECT_EQ ((style & WS_SYSMENU) != 0, c.closeBox);

    RECT client {};
    GetClientRect (dialog, &client);
    const auto size = dialogUnitsToPixels (dialog, 0, 0, c.cx, c.cy);
    // Unlike the main window, both width and height of the client area must match the template's
    // size in pixels.
    EXPECT_EQ (client.right, size.right);
    EXPECT_EQ (client.bottom, size.bottom);

    expectControls (dialog, t, *c.controls);
}

// One test per dialog, named by the lambda after the case, as in
// Dialogs/ModalDialogTemplates.AsStoredAndAsCreated/ChainName.
INSTANTIATE_TEST_SUITE_P (
    Dialogs, ModalDialogTemplates,
    testing::Values (ModalDialogCase { "ChainName", IDD_CHAIN_NAME, 500, true, 220, 64, "Chain Name", &chainNameControls },
                     ModalDialogCase { "NoiseGate", IDD_NOISE_GATE, 900, true, 260, 176, "Noise Gate", &noiseGateControls },
                     ModalDialogCase { "Settings", IDD_SETTINGS, 600, true, 270, 290, "Settings", &settingsControls },
                     ModalDialogCase { "AddPlugin", IDD_ADD_PLUGIN, 200, true, 320, 250, "Add Plugin", &addPluginControls },
                     ModalDialogCase { "PluginFolders", IDD_PLUGIN_FOLDERS, 300, true, 300, 190, "Plugin Folders",
                                       &pluginFoldersControls },
                     // The scan cannot be closed from its caption, only cancelled.
                     ModalDialogCase { "Scanning", IDD_SCAN, 400, false, 260, 72, "Scanning for new plugins",
                                       &scanControls }),
    [] (const auto& info) { return std::string (info.param.name); });
