// The parameter window under Wine: how long it takes to open and close, to scroll by one wheel notch and
// to follow one resize step, for plugins of 50 to 2,000 parameters (plain sliders in process) and for the
// 2,000-parameter fixture plugin. Each figure includes the painting the step causes. Then what the window
// costs the message thread while the Busy Display fixture plays and reports changed parameter info in
// every 5 ms block. Prints tables of medians; only figures of one run are compared. With the argument
// "busy" only the Busy Display cases run.

#include "Fixtures.h"
#include "ParamTestProcessor.h"

#include "pluginwindows/ParamWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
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

std::unique_ptr<juce::AudioPluginInstance> loadFixture (const juce::String& name, FixtureFormat format)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VSTPluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    auto* pluginFormat = formats.getFormat (format == FixtureFormat::vst2 ? 0 : 1);
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile (found, fixturePlugin (name, format).getFullPathName());
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    if (! found.isEmpty())
        plugin = formats.createPluginInstance (*found.getFirst(), 48000.0, 512, error);

    if (plugin == nullptr)
        std::printf ("%s did not load: %s\n", name.toRawUTF8(), error.toRawUTF8());

    return plugin;
}

//==============================================================================
// Busy Display playing: an audio thread processes it in real time, in blocks of 5 ms, as the engine's
// device callback would; each block reports changed parameter info.
constexpr int busyBlockSamples = 240;
constexpr double busySampleRate = 48000.0;
constexpr int busyMilliseconds = 2000;
constexpr int paintProbeEvery = 50;

class Playing
{
public:
    explicit Playing (juce::AudioProcessor& p)
        : processor (p),
          thread ([this]
          {
              juce::AudioBuffer<float> buffer (2, busyBlockSamples);
              juce::MidiBuffer midi;
              const auto block = std::chrono::microseconds ((int) (1.0e6 * busyBlockSamples / busySampleRate));
              auto next = std::chrono::steady_clock::now();

              while (! stop)
              {
                  buffer.clear();

                  {
                      const juce::ScopedLock processing (processor.getCallbackLock());
                      processor.processBlock (buffer, midi);
                  }

                  ++blocks;
                  next += block;
                  const auto now = std::chrono::steady_clock::now();

                  // A block that came late is not made up for with a burst.
                  if (next < now)
                      next = now;

                  std::this_thread::sleep_until (next);
              }
          })
    {
    }

    ~Playing()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct BusyFigures
{
    double busyShare = 0, noticesPerSecond = 0, passesPerSecond = 0, msPerPass = 0, msPerNotice = 0, longestPaintWait = 0;
};

// What the window's own message handling costs, and how long a paint of it waits. Another thread asks for
// a paint every 50 ms (once the last one came), as the system does when a window is uncovered, whatever
// the window's thread is doing then.
class WindowProbe
{
public:
    explicit WindowProbe (HWND window)
        : hwnd (window),
          thread ([this]
          {
              while (! stop)
              {
                  auto expected = -1.0;

                  if (invalidatedAt.compare_exchange_strong (expected, now()))
                      InvalidateRect (hwnd, nullptr, FALSE);

                  std::this_thread::sleep_for (std::chrono::milliseconds (paintProbeEvery));
              }
          })
    {
        SetWindowSubclass (hwnd, proc, 7, reinterpret_cast<DWORD_PTR> (this));
    }

    ~WindowProbe()
    {
        stop = true;
        thread.join();
        RemoveWindowSubclass (hwnd, proc, 7);
    }

    // A paint still waiting waited this long so far.
    double getLongestPaintWait() const
    {
        const auto pending = invalidatedAt.load();
        return std::max (longestPaintWait, pending >= 0 ? now() - pending : 0.0);
    }

    int passes = 0;
    double passTime = 0;

private:
    static LRESULT CALLBACK proc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto& probe = *reinterpret_cast<WindowProbe*> (data);

        if (message == WM_PAINT)
            if (const auto asked = probe.invalidatedAt.exchange (-1.0); asked >= 0)
                probe.longestPaintWait = std::max (probe.longestPaintWait, now() - asked);

        // The refresh, and (where the window has one) the timer that a refresh waits on.
        if (message != ParamWindow::WM_APP_PARAMS_REFRESH && message != WM_TIMER)
            return DefSubclassProc (hwnd, message, wParam, lParam);

        const auto started = now();
        const auto result = DefSubclassProc (hwnd, message, wParam, lParam);
        probe.passTime += now() - started;
        ++probe.passes;
        return result;
    }

    HWND hwnd;
    double longestPaintWait = 0;
    std::atomic<double> invalidatedAt { -1.0 };
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Runs the message loop as the program does for a while, the plugin playing: the share of the time spent
// handling messages, the window's refresh passes, and how long a paint of the window waits.
BusyFigures measureBusy (juce::AudioProcessor& plugin, HWND hwnd)
{
    WindowProbe probe (hwnd);
    const Playing playing (plugin);
    const auto started = now();
    const auto end = started + busyMilliseconds;
    double busy = 0;

    for (auto t = started; t < end; t = now())
    {
        MSG msg;

        if (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
            busy += now() - t;
        }
        else
        {
            MsgWaitForMultipleObjects (0, nullptr, FALSE, (DWORD) std::max (1.0, end - t), QS_ALLINPUT);
        }
    }

    const auto elapsed = now() - started;
    const auto notices = playing.blocks.load();

    BusyFigures f;
    f.busyShare = busy / elapsed;
    f.noticesPerSecond = notices * 1000.0 / elapsed;
    f.passesPerSecond = probe.passes * 1000.0 / elapsed;
    f.msPerPass = probe.passes > 0 ? probe.passTime / probe.passes : 0.0;
    f.msPerNotice = notices > 0 ? probe.passTime / notices : 0.0;
    f.longestPaintWait = probe.getLongestPaintWait();
    return f;
}

// With the window at its top and at its end; names fixed or changing in every block.
void measureBusyDisplay (FixtureFormat format)
{
    const auto formatName = format == FixtureFormat::vst2 ? "VST2" : "VST3";
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Busy Display", format);

    if (plugin == nullptr)
        return;

    juce::AudioProcessorParameter* names = nullptr;

    for (auto* p : plugin->getParameters())
        if (p->getName (64) == "Names")
            names = p;

    if (names == nullptr)
    {
        std::printf ("Busy Display has no \"Names\" parameter\n");
        return;
    }

    plugin->prepareToPlay (busySampleRate, busyBlockSamples);

    for (const bool changing : { false, true })
    {
        names->setValueNotifyingHost (changing ? 1.0f : 0.0f);
        std::vector<BusyFigures> top, end;

        for (int run = 0; run < runs; ++run)
        {
            auto window = std::make_unique<ParamWindow> (*plugin, relays, "Bench", nullptr);
            const auto hwnd = window->getHandle();
            settle (hwnd);
            top.push_back (measureBusy (*plugin, hwnd));
            settle (hwnd);

            SendMessageW (hwnd, WM_VSCROLL, SB_BOTTOM, 0);
            settle (hwnd);
            end.push_back (measureBusy (*plugin, hwnd));
            settle (hwnd);

            window.reset();
            settle (nullptr);
        }

        for (const auto* where : { &top, &end })
        {
            auto figure = [where] (double BusyFigures::*member)
            {
                std::vector<double> values;

                for (const auto& f : *where)
                    values.push_back (f.*member);

                return median (values);
            };

            std::printf ("| Busy Display (%s) | %s | %s | %.0f %% | %.0f | %.1f | %.2f | %.3f | %.0f |\n", formatName,
                         changing ? "changing" : "fixed", where == &top ? "top" : "end",
                         100.0 * figure (&BusyFigures::busyShare), figure (&BusyFigures::noticesPerSecond),
                         figure (&BusyFigures::passesPerSecond),
                         figure (&BusyFigures::msPerPass), figure (&BusyFigures::msPerNotice),
                         figure (&BusyFigures::longestPaintWait));
            std::fflush (stdout);
        }
    }

    plugin->releaseResources();
}

// Opening, closing, a wheel notch and a resize step.
bool measureSteps()
{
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
    auto plugin = loadFixture ("Vocanta Test Many Params", FixtureFormat::vst3);

    if (plugin == nullptr)
        return false;

    print ("Fixture, 2,000 parameters (VST3)", measure (*plugin, relays));
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    INITCOMMONCONTROLSEX icc { sizeof (icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES };
    InitCommonControlsEx (&icc);
    BufferedPaintInit();

    const auto busyOnly = argc > 1 && std::strcmp (argv[1], "busy") == 0;

    if (! busyOnly && ! measureSteps())
        return 1;

    std::printf ("\n| Plugin playing | Names | Scrolled to | Message thread busy | Notices per s | Refresh passes per s "
                 "| ms per pass | ms per notice | Longest paint wait (ms) |\n|---|---|---|---|---|---|---|---|---|\n");

    for (const auto format : { FixtureFormat::vst3, FixtureFormat::vst2 })
        measureBusyDisplay (format);

    return 0;
}
