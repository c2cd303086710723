#include "MainWindow.h"

// The views of the main window (status line, meters, chain selector, effect list, device combos and
// the virtual-cable notice) are not built yet: the window shows its template's state until then.

void MainWindow::setStatus (const juce::String&, bool) {}
void MainWindow::showDeviceStatus() {}
void MainWindow::tickMeters() {}
void MainWindow::refreshChainCombo() {}
void MainWindow::refreshControls() {}
void MainWindow::refreshPluginList() {}
void MainWindow::refreshDevices() {}
