// A program that runs one plugin scan over a profile folder, as Vocanta does, for tests in which a
// plugin takes the scanning process down.
//   scan_child PROFILE [PLUGIN_FOLDER]
// The controller keeps its files in PROFILE\AppData; PLUGIN_FOLDER, when given, becomes the only plugin
// folder first. After a scan that ends, the number of plugins found is written to PROFILE\scan-result.txt.

#include "controller/AppController.h"
#include "ui/ScanDialog.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

int main()
{
    int argc = 0;
    auto** argv = CommandLineToArgvW (GetCommandLineW(), &argc);

    if (argv == nullptr || argc < 2)
        return 2;

    const auto profile = juce::File (juce::String (argv[1]));
    const auto pluginFolder = argc > 2 ? juce::String (argv[2]) : juce::String();
    LocalFree (argv);

    INITCOMMONCONTROLSEX icc { sizeof (icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES };
    InitCommonControlsEx (&icc);

    juce::ScopedJuceInitialiser_GUI gui;

    {
        AppController controller (AppFolders::inFolder (profile.getChildFile ("AppData"),
                                                        profile.getChildFile ("Common").getChildFile ("Vocanta.settings")));

        if (pluginFolder.isNotEmpty())
            controller.setPluginFolders (juce::FileSearchPath (pluginFolder));

        const int found = runScanDialog (nullptr, &controller);
        profile.getChildFile ("scan-result.txt").replaceWithText (juce::String (found));
        controller.shutdown();
    }

    return 0;
}
