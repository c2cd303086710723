/*
 * Tests PluginWindow on its own, without the controller. EditorPlugin is an in-process plugin
 * whose ProbeEditor records in EditorProbe, from its destructor, how many editors were deleted and
 * whether the surrounding window was still on screen. openWindowFor builds a window around the
 * plugin's editor the way an owner would, handing over the editor and an optional close handler.
 * The tests cover close requests, the editor being deleted before its window, a fresh editor per
 * window, resizing, size following and cascading placement.
 */
#include "ControllerTestSupport.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include "engine/PluginLoading.h"
#include "pluginwindows/PluginWindow.h"

using namespace vocanta::test;

namespace
{
// An in-process plugin whose editor reports how it was deleted.
struct EditorProbe
{
    int editorsDeleted = 0;
    bool deletedInsideOpenWindow = false;   // deleted while its PluginWindow was still whole and on screen
};

class ProbeEditor final : public juce::AudioProcessorEditor
{
public:
    ProbeEditor (juce::AudioProcessor& p, EditorProbe& pr, bool resizable)
        : AudioProcessorEditor (p), probe (pr)
    {
        setResizable (resizable, false);
        setSize (300, 120);
    }

    ~ProbeEditor() override
    {
        // Still inside the window only if the window deletes the editor before tearing itself
        // down.
        auto* window = dynamic_cast<PluginWindow*> (getTopLevelComponent());
        probe.deletedInsideOpenWindow = window != nullptr && window->isOnDesktop();
        ++probe.editorsDeleted;
    }

    // The probe belongs to the plugin, so it outlives every editor the plugin creates.
    EditorProbe& probe;
};

class EditorPlugin final : public TestPlugin
{
public:
    explicit EditorPlugin (bool resizableEditor) : TestPlugin (Options()), resizable (resizableEditor) {}

    bool hasEditor() const override { return true; }
    // Each call makes a new editor, so each window gets its own.
    juce::AudioProcessorEditor* createEditor() override { return new ProbeEditor (*this, editorProbe, resizable); }

    EditorProbe editorProbe;
    bool resizable;
};

std::unique_ptr<PluginWindow> openWindowFor (juce::AudioProcessor& plugin, std::function<void()> onClose = {})
{
    // Takes ownership of the editor and passes it on to the window, which then owns it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    return std::make_unique<PluginWindow> (std::move (editor), "Probe - Chain", std::move (onClose));
}

juce::Rectangle<int> centredArea (int width, int height)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // For a 1920 by 1040 user area at the origin, a 300 by 120 window gives x 810 and y 460.
    return { area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height };
}
} // namespace

//==============================================================================
TEST (PluginWindow, CloseButtonOnlyAsksTheOwner)
{
    EditorPlugin plugin (false);
    int closeRequests = 0;
    auto window = openWindowFor (plugin, [&] { ++closeRequests; });
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Probe - Chain");

    // What the system's close button leads to.
    window->userTriedToCloseWindow();
    // Each close request calls the handler once; the window itself stays.
    window->userTriedToCloseWindow();
    pumpMessages (20);

    EXPECT_EQ (closeRequests, 2);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (plugin.editorProbe.editorsDeleted, 0);
}

TEST (PluginWindow, CloseButtonWithoutHandlerDoesNothing)
{
    EditorPlugin plugin (false);
    auto window = openWindowFor (plugin);
    ASSERT_NE (window, nullptr);
    window->userTriedToCloseWindow();
    EXPECT_TRUE (window->isOnDesktop());
}

TEST (PluginWindow, DeletingTheWindowDeletesTheEditorFirst)
{
    EditorPlugin plugin (false);
    auto window = openWindowFor (plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (plugin.getActiveEditor(), window->getContentComponent());

    // Deleted through the interface, as its owner does.
    std::unique_ptr<PluginEditorWindow> owned (window.release());
    owned.reset();

    EXPECT_EQ (plugin.editorProbe.editorsDeleted, 1);
    EXPECT_TRUE (plugin.editorProbe.deletedInsideOpenWindow);
    EXPECT_EQ (plugin.getActiveEditor(), nullptr);
}

TEST (PluginWindow, FixturePluginMakesANewEditorForTheNextWindow)
{
    AudioEngine engine;
    juce::String error;
    // Loads the VST3 editor fixture at 48000 Hz with 512-sample blocks.
    auto plugin = loadPluginInstance (fixtureDescription (engine.formatManager, FixtureFormat::vst3,
                                                          "Vocanta Test Gain Editor"),
                                      engine.formatManager, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (int round = 0; round < 2; ++round)
    {
        auto window = openWindowFor (*plugin);
        ASSERT_NE (window, nullptr) << "round " << round;
        EXPECT_NE (plugin->getActiveEditor(), nullptr);
        EXPECT_GT (window->getWidth(), 0);
        pumpMessages (20);
        window.reset();
        // Each window releases the editor it showed.
        EXPECT_EQ (plugin->getActiveEditor(), nullptr) << "round " << round;
    }
}

TEST (PluginWindow, ResizableOnlyWhenTheEditorIs)
{
    for (const bool resizable : { false, true })
    {
        EditorPlugin plugin (resizable);
        auto window = openWindowFor (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->isResizable(), resizable);
        EXPECT_TRUE (window->isUsingNativeTitleBar());
    }
}

TEST (PluginWindow, FollowsTheEditorsSize)
{
    EditorPlugin plugin (false);
    auto window = openWindowFor (plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getContentComponent()->getBounds(), window->getLocalBounds());

    window->getContentComponent()->setSize (410, 230);
    EXPECT_EQ (window->getWidth(), 410);
    EXPECT_EQ (window->getHeight(), 230);
}

TEST (PluginWindow, EachWindowCascadesOneStepFurtherAndWraps)
{
    EditorPlugin plugin (false);

    // Open and close nine windows in a row: the counter only ever advances, so one of them is centred.
    bool sawCentred = false;

    for (int i = 0; i < 9; ++i)
    {
        // Computed before opening, since building the window advances the counter.
        const auto expectedIndex = (PluginWindow::cascadeIndex + 1) % PluginWindow::cascadeSteps;
        auto window = openWindowFor (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (PluginWindow::cascadeIndex, expectedIndex);

        // Each step moves the window cascadeStep pixels right and down from the centred position.
        const auto offset = PluginWindow::cascadeStep * expectedIndex;
        EXPECT_EQ (window->getBounds(), centredArea (300, 120).translated (offset, offset)) << "window " << i;
        sawCentred = sawCentred || expectedIndex == 0;
    }

    EXPECT_TRUE (sawCentred);
}

TEST (PluginWindow, BringToFrontRestoresAMinimisedWindow)
{
    EditorPlugin plugin (false);
    auto window = openWindowFor (plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (50);

    window->setMinimised (true);
    pumpMessages (50);

    // Skips rather than fails where minimising has no effect.
    if (! window->isMinimised())
        GTEST_SKIP() << "this display cannot minimise windows (no window manager)";

    window->bringToFront();
    pumpMessages (50);
    EXPECT_FALSE (window->isMinimised());
    EXPECT_TRUE (window->isVisible());
}
