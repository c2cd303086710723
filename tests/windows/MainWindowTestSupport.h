#pragma once

// The main window in process on a profile of its own: chains written before the controller starts,
// the program's own message-loop hooks in every pump, the dialog table restored after each test, and
// readers for what the window shows.

#include "../native/PluginTestSupport.h"
#include "TestProfile.h"

#include "DialogLaunchers.h"
#include "MainWindow.h"
#include "UiHelpers.h"
#include "WindowHarness.h"

#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "resources/resource.h"

#include <commctrl.h>

namespace vocanta::test
{
// One slot of a chain file: a fixture plugin by name, or a plugin that is not installed.
struct SlotSetup
{
    juce::String plugin;        // a fixture's name, or any other name for a missing plugin
    bool bypassed = false;
};

inline const juce::String missingPluginName = "Vanished Reverb";

class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseWindowsUi();
        savedLaunchers = getDialogLaunchers();

        // The hotkeys of a test must not depend on what other programs hold.
        settingsValues.set ("hotkeys", "0");
        // A user who has scanned before and found the gain fixture: no scan opens at start-up.
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        juce::KnownPluginList known;
        known.addType (fixtureDescription (formats, FixtureFormat::vst3));
        settingsValues.set ("knownPlugins", known.createXml()->toString());
        settingsValues.set ("scannedFormats", "VST;VST3");
        settingsValues.set ("formatsWithFolders", "VST;VST3");
    }

    void TearDown() override
    {
        closeWindow();

        if (controller != nullptr)
        {
            controller->shutdown();
            controller.reset();
        }

        pumpMessages (20);
        getDialogLaunchers() = savedLaunchers;
    }

    // Writes a chain file before the controller starts (or while it runs).
    void writeChainFile (const juce::String& name, const std::vector<SlotSetup>& slots = {})
    {
        ASSERT_TRUE (writeChain (profile.chainsFolder(), name, *makeChainXml (slots)));
    }

    std::unique_ptr<juce::XmlElement> makeChainXml (const std::vector<SlotSetup>& slots)
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();

        auto root = std::make_unique<juce::XmlElement> ("VocantaChain");
        root->setAttribute ("version", 1);

        for (auto& entry : slots)
        {
            auto description = entry.plugin == missingPluginName
                                   ? juce::PluginDescription()
                                   : fixtureDescription (formats, FixtureFormat::vst3, entry.plugin);

            if (entry.plugin == missingPluginName)
            {
                description.name = missingPluginName;
                description.pluginFormatName = "VST3";
                description.manufacturerName = "Nobody";
                description.fileOrIdentifier = "C:\\Missing\\Vanished Reverb.vst3";
                description.uniqueId = 0x1234;
            }

            EXPECT_TRUE (description.name.isNotEmpty()) << entry.plugin;
            auto* slot = root->createNewChildElement ("Slot");
            slot->setAttribute ("bypassed", entry.bypassed ? 1 : 0);
            slot->addChildElement (description.createXml().release());
        }

        return root;
    }

    // The controller on this test's profile, with the given chain current, and the main window.
    void start (const juce::String& currentChain = {})
    {
        startController (currentChain);
        openWindow();
    }

    // The controller alone, on settingsValues written to the profile first.
    void startController (const juce::String& currentChain = {})
    {
        if (currentChain.isNotEmpty())
            settingsValues.set ("currentChain", currentChain);

        Profile::writeSettings (profile.userFile(), settingsValues);
        controller = profile.start();
    }

    // The window as the program opens it, shown or (as with --minimised) hidden.
    void openWindow (bool startVisible = true)
    {
        window = std::make_unique<MainWindow> (*controller, startVisible, RegisterWindowMessageW (L"Vocanta.ShowWindow"));
        ASSERT_NE (window->hwnd, nullptr);
        hwnd = window->hwnd;
        list = window->pluginList;
        filter = std::make_unique<ScopedMessageFilter> ([this] (MSG& msg)
                                                        { return preDispatchMessage (window.get(), msg); });
        pumpMessages (50);
    }

    void closeWindow()
    {
        filter.reset();

        if (window != nullptr)
        {
            window->teardown();
            window.reset();
        }

        hwnd = list = nullptr;
        pumpMessages (20);
    }

    HWND control (int id) const { return GetDlgItem (hwnd, id); }

    void command (int id, int code = 0, HWND from = nullptr)
    {
        window->handleCommand (id, code, from);
    }

    // A click on a button or check box, as the button reports it (an automatic check box flips first).
    void click (int id)
    {
        SendMessageW (control (id), BM_CLICK, 0, 0);
    }

    juce::String statusText() const
    {
        const auto length = LOWORD (SendMessageW (window->statusBar, SB_GETTEXTLENGTHW, 0, 0));
        std::vector<wchar_t> buffer ((size_t) length + 1, 0);
        SendMessageW (window->statusBar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM> (buffer.data()));
        return juce::String (buffer.data());
    }

    HICON statusIcon() const
    {
        return reinterpret_cast<HICON> (SendMessageW (window->statusBar, SB_GETICON, 0, 0));
    }

    juce::String chainFileText (const juce::String& name) const
    {
        return getChainFile (profile.chainsFolder(), name).loadFileAsString();
    }

    juce::StringArray chains() const { return listChains (profile.chainsFolder()); }

    Slot& slot (int index) { return *controller->audioEngine.activeChain->slots[(size_t) index]; }
    int slotCount() const { return (int) controller->audioEngine.activeChain->slots.size(); }

    // Makes the current chain differ from its file: one gain fixture more, as Add Plugin does.
    void editCurrentChain()
    {
        auto& engine = controller->audioEngine;
        const auto description = fixtureDescription (engine.formatManager, FixtureFormat::vst3);
        ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, false), juce::String());
        controller->updateDirtyState();
        window->handleChainChanged();
        ASSERT_TRUE (controller->currentChainDirty);
    }

    // Presses a chain hotkey (1 to 9) as the system delivers it.
    void pressChainHotkey (int number)
    {
        SendMessageW (static_cast<HWND> (controller->hotkeyWindow.getWindowHandle()), WM_HOTKEY, (WPARAM) number, 0);
    }

    Profile profile;
    juce::StringPairArray settingsValues;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ScopedMessageFilter> filter;
    DialogLaunchers savedLaunchers;
    HWND hwnd = nullptr;
    HWND list = nullptr;
};
} // namespace vocanta::test
