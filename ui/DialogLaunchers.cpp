#include "DialogLaunchers.h"

#include "ChainNameDialog.h"

DialogLaunchers& getDialogLaunchers()
{
    static DialogLaunchers launchers = []
    {
        DialogLaunchers l;
        l.chainName = runChainNameDialog;
        return l;
    }();

    return launchers;
}
