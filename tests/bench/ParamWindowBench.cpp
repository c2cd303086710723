// The parameter window under Wine: how long it takes to open and close, to scroll by one wheel notch and
// to follow one resize step, for plugins of 50 to 2,000 parameters (plain sliders in process) and for the
// 2,000-parameter fixture plugin. Each figure includes the painting the step causes. Prints a table of
// medians in milliseconds; only figures of one run are compared.

#include "Fixtures.h"
#include "ParamTestProcessor.h"

#include "pluginwindows/ParamWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vocanta::test;

namespace
{
constexpr int runs = 3;
constexpr int steps = 10;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Paints what the step left to paint and handles what it posted.
void settle (HWND hwnd)
{
    if (hwnd != nullptr && IsWindow (hwnd))
        RedrawWindow (hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);

    MSG msg;

    while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&msg);
        DispatchMessageW (&msg);
    }

    GdiFlush();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    double open = 0, close = 0, wheel = 0, resize = 0, toEnd = 0, closeAtEnd = 0;
};

// One notch down and, after the last, back up to the top; a resize step is one row higher or lower.
Figures measure (juce::AudioProcessor& processor, PluginListenerRelays& relays)
{
    std::vector<double> opens, closes, wheels, resizes, toEnds, closesAtEnd;

    for (int run = 0; run < runs; ++run)
    {
        auto started = now();
        auto window = std::make_unique<ParamWindow> (processor, relays, "Bench", nullptr);
        const auto hwnd = window->getHandle();
        settle (hwnd);
        opens.push_back (now() - started);

        for (int i = 0; i < steps; ++i)
        {
            started = now();
            SendMessageW (hwnd, WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) -WHEEL_DELTA), 0);
            settle (hwnd);
            wheels.push_back (now() - started);
        }

        RECT frame {};
        GetWindowRect (hwnd, &frame);
        RECT row { 0, 0, 0, 16 };
        MapDialogRect (hwnd, &row);

        for (int i = 0; i < steps; ++i)
        {
            const auto height = frame.bottom - frame.top + (i % 2 == 0 ? -row.bottom : 0);
            started = now();
            SetWindowPos (hwnd, nullptr, 0, 0, frame.right - frame.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            settle (hwnd);
            resizes.push_back (now() - started);
        }

        started = now();
        window.reset();
        settle (nullptr);
        closes.push_back (now() - started);

        // Straight to the last row, and closing from there.
        window = std::make_unique<ParamWindow> (processor, relays, "Bench", nullptr);
        settle (window->getHandle());
        started = now();
        SendMessageW (window->getHandle(), WM_VSCROLL, SB_BOTTOM, 0);
        settle (window->getHandle());
        toEnds.push_back (now() - started);

        started = now();
        window.reset();
        settle (nullptr);
        closesAtEnd.push_back (now() - started);
    }

    return { median (opens), median (closes), median (wheels), median (resizes), median (toEnds), median (closesAtEnd) };
}

std::vector<ParamSetup> sliders (int count)
{
    std::vector<ParamSetup> setups ((size_t) count);

    for (int i = 0; i < count; ++i)
        setups[(size_t) i].name = "Param " + juce::String (i + 1);

    return setups;
}

void print (const char* name, const Figures& f)
{
    std::printf ("| %s | %.0f | %.0f | %.1f | %.1f | %.0f | %.0f |\n", name, f.open, f.close, f.wheel, f.resize, f.toEnd,
                 f.closeAtEnd);
    std::fflush (stdout);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    INITCOMMONCONTROLSEX icc { sizeof (icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES };
    InitCommonControlsEx (&icc);
    BufferedPaintInit();

    // The first window of a run also loads the controls' classes and themes: not counted.
    {
        PluginListenerRelays relays;
        ParamTestProcessor warmUp (sliders (3));
        measure (warmUp, relays);
    }

    std::printf ("| Plugin | Open | Close | Wheel notch | Resize step | To the last row | Close there |\n"
                 "|---|---|---|---|---|---|---|\n");

    for (const int count : { 50, 500, 1000, 2000 })
    {
        PluginListenerRelays relays;
        ParamTestProcessor processor (sliders (count));
        const auto name = juce::String (count) + " sliders";
        print (name.toRawUTF8(), measure (processor, relays));
    }

    PluginListenerRelays relays;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, fixturePlugin ("Vocanta Test Many Params", FixtureFormat::vst3)
                                                           .getFullPathName());
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    if (! found.isEmpty())
        plugin = formats.createPluginInstance (*found.getFirst(), 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::printf ("The 2,000-parameter fixture did not load: %s\n", error.toRawUTF8());
        return 1;
    }

    print ("Fixture, 2,000 parameters (VST3)", measure (*plugin, relays));
    return 0;
}
