// Switches starting with Windows on or off from wherever this program's file lies, for tests of the
// Run value written by an executable in a folder with a long path.
//   run_value_child on|off

#include "ui/SettingsDialog.h"

#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 2 || (std::strcmp (argv[1], "on") != 0 && std::strcmp (argv[1], "off") != 0))
        return 2;

    setStartWithWindows (std::strcmp (argv[1], "on") == 0);
    return 0;
}
