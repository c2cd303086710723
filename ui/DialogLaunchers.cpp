#include "DialogLaunchers.h"

#include "ChainNameDialog.h"
#include "NoiseGateDialog.h"

DialogLaunchers& getDialogLaunchers()
{
    static DialogLaunchers launchers = []
    {
        DialogLaunchers l;
        l.chainName = runChainNameDialog;
        l.noiseGate = runNoiseGateDialog;
        return l;
    }();

    return launchers;
}
