/*
 * Windows entry point that hands the instance and command line to runVocanta and returns its exit
 * code.
 */
#include "VocantaApp.h"

int WINAPI wWinMain (HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    return runVocanta (instance, commandLine);
}
