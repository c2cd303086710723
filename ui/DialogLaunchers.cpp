/*
 * Builds the single table of dialog launchers on first use and fills it with this build's run
 * functions; callers get a reference to it, so an entry replaced there is what every later call
 * uses.
 */
#include "DialogLaunchers.h"

#include "AddPluginDialog.h"
#include "ChainNameDialog.h"
#include "NoiseGateDialog.h"
#include "PluginFoldersDialog.h"
#include "ScanDialog.h"
#include "SettingsDialog.h"

DialogLaunchers& getDialogLaunchers()
{
    static DialogLaunchers launchers = []
    {
        DialogLaunchers l;
        l.chainName = runChainNameDialog;
        l.noiseGate = runNoiseGateDialog;
        l.addPlugin = runAddPluginDialog;
        l.scan = runScanDialog;
        l.pluginFolders = runPluginFoldersDialog;
        l.settings = runSettingsDialog;
        return l;
    }();

    return launchers;
}
