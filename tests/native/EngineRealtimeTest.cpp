// Real-time safety of the audio callback: no heap allocation or release on the audio thread, in steady
// playback and while chains are swapped, bypassed and muted; and a stress run in which the message thread
// edits and swaps chains while an audio thread plays, with no plugin ever destroyed on the audio thread.
// This program replaces the global allocation functions with counting ones.

#include "engine/AudioEngine.h"
#include "InProcessPluginFormat.h"
#include "TestDevice.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

namespace
{
// Replaces the global allocation and release operators with versions that count two things:
// allocations and releases made on a thread flagged by isAudioThread, and allocations the watching
// thread makes while it holds watchedLock. The tests drive AudioEngine's device callback through
// Blocks on a flagged thread, between chain swaps and bypass, mute and gate changes. They expect
// both audio-thread counters to stay at zero. The stress test keeps one flagged thread playing
// while the main thread edits at random. Afterwards the probes that pluginSlot gathers in
// allProbes must show every plugin destroyed, none flagged as destroyed off the message thread,
// and none overrun.
thread_local bool isAudioThread = false;
std::atomic<int> audioThreadAllocations { 0 };
std::atomic<int> audioThreadReleases { 0 };

// While set, allocations that the watching thread makes while it holds this lock are counted (no other
// thread takes the lock meanwhile).
std::atomic<juce::SpinLock*> watchedLock { nullptr };
std::thread::id watchingThread;
std::atomic<int> allocationsUnderLock { 0 };

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (isAudioThread)
        ++audioThreadAllocations;

    // Since no other thread takes the watched lock meanwhile, a failed tryEnter means this thread
    // holds it; a successful one is released at once so the lock is left as found.
    if (auto* lock = watchedLock.load(); lock != nullptr && std::this_thread::get_id() == watchingThread)
    {
        if (lock->tryEnter())
            lock->exit();
        else
            ++allocationsUnderLock;
    }

    void* p = nullptr;

   #ifndef _WIN32
    // Alignments above alignof(std::max_align_t) go to posix_memalign, whose memory std::free
    // releases too, so release needs no aligned form; smaller alignments are met by malloc.
    if (alignment > alignof (std::max_align_t))
    {
        // A zero-byte request is raised to one byte so that operator new still returns a distinct
        // non-null pointer.
        if (posix_memalign (&p, alignment, size == 0 ? 1 : size) != 0)
            p = nullptr;

        return p;
    }
   #endif

    juce::ignoreUnused (alignment);
    p = std::malloc (size == 0 ? 1 : size);
    return p;
}

void release (void* p) noexcept
{
    // Deleting a null pointer releases nothing and is not counted.
    if (p != nullptr && isAudioThread)
        ++audioThreadReleases;

    std::free (p);
}
} // namespace

// The throwing forms turn a null result into std::bad_alloc; the nothrow forms below pass null
// through.
void* operator new (std::size_t n)                                      { if (auto* p = allocate (n)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t n)                                    { if (auto* p = allocate (n)) return p; throw std::bad_alloc(); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept      { return allocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept    { return allocate (n); }
void operator delete (void* p) noexcept                                 { release (p); }
void operator delete[] (void* p) noexcept                               { release (p); }
void operator delete (void* p, std::size_t) noexcept                    { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept          { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept        { release (p); }
#ifndef _WIN32 // MinGW's aligned forms pair with _aligned_free, so they stay as they are there
void* operator new (std::size_t n, std::align_val_t a)                  { if (auto* p = allocate (n, (std::size_t) a)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t n, std::align_val_t a)                { if (auto* p = allocate (n, (std::size_t) a)) return p; throw std::bad_alloc(); }
void operator delete (void* p, std::align_val_t) noexcept               { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept  { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif

namespace
{
using vocanta::test::TestDevice;
using vocanta::test::TestPlugin;
using vocanta::test::TestPluginProbe;

// Runs fn on a new thread flagged as the audio thread and waits for it.
template <typename Fn>
void onAudioThread (Fn&& fn)
{
    // The lambda may capture fn by reference because join returns only after fn has run. The flag
    // is thread_local, so only this thread's operations are counted.
    std::thread t ([&] {
        isAudioThread = true;
        fn();
        isAudioThread = false;
    });
    t.join();
}

// Every buffer and pointer array is sized in the constructor, so play allocates nothing on the
// flagged thread.
struct Blocks
{
    Blocks (int numIns, int numOuts, int n)
        : in ((size_t) numIns, std::vector<float> ((size_t) n)), out ((size_t) numOuts, std::vector<float> ((size_t) n))
    {
        for (auto& c : in)  inPtrs.push_back (c.data());
        for (auto& c : out) outPtrs.push_back (c.data());
    }

    void play (AudioEngine& engine, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (auto& c : in)
                for (size_t i = 0; i < c.size(); ++i)
                    c[i] = 0.3f * std::sin ((float) (phase++) * 0.02f) * (((phase / 4000) % 2) ? 1.0f : 0.001f);

            // The block length is taken from the first output channel, so each Blocks needs at
            // least one output. Channel counts and length may differ from the device's: longBlocks
            // passes 4 outputs and 1024 samples against a 512-sample device.
            engine.audioDeviceIOCallbackWithContext (inPtrs.data(), (int) inPtrs.size(), outPtrs.data(),
                                                     (int) outPtrs.size(), (int) out[0].size(), {});
        }
    }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    long phase = 0;
};

// Each probe is shared with its plugin and outlives it, so destruction can be checked after the
// engine and its chains are gone.
std::vector<std::shared_ptr<TestPluginProbe>> allProbes;

std::unique_ptr<Slot> pluginSlot (std::vector<int> ins, std::vector<int> outs, float gain)
{
    TestPlugin::Options o;
    o.inputBuses = std::move (ins);
    o.outputBuses = std::move (outs);
    o.gain = gain;
    auto plugin = TestPlugin::make (std::move (o));
    allProbes.push_back (plugin->probe);
    auto slot = std::make_unique<Slot>();
    slot->plugin = std::move (plugin);
    return slot;
}

// Five slots with differing bus layouts: stereo, mono, 16 channels, stereo into two mono outputs,
// and one with no plugin but a missingName. The chain is prepared at the engine's rate and block
// size before it is handed over; only the first slot's gain varies.
std::unique_ptr<Chain> mixedChain (const AudioEngine& engine, float gain)
{
    auto chain = std::make_unique<Chain>();
    chain->slots.push_back (pluginSlot ({ 2 }, { 2 }, gain));
    chain->slots.push_back (pluginSlot ({ 1 }, { 1 }, 1.0f));
    chain->slots.push_back (pluginSlot ({ 16 }, { 16 }, 1.0f));
    chain->slots.push_back (pluginSlot ({ 2 }, { 1, 1 }, 1.0f));
    chain->slots.push_back (std::make_unique<Slot>());
    chain->slots.back()->missingName = "Gone";
    chain->prepare (engine.sampleRate, engine.blockSize);
    return chain;
}

// Proves the replaced operators are in effect: one new and delete on a flagged thread counts one
// allocation. Both counters are cleared afterwards for later tests.
TEST (AudioThreadAllocations, TheCounterSeesAnAllocation)
{
    audioThreadAllocations = 0;
    onAudioThread ([] { delete new volatile int (1); });
    EXPECT_EQ (audioThreadAllocations.load(), 1);
    audioThreadAllocations = 0;
    audioThreadReleases = 0;
}

TEST (AudioThreadAllocations, NoneInPlaybackSwapsBypassMuteAndGate)
{
    AudioEngine engine;
    TestDevice device ({ 48000.0, 512, 2, 2 });
    engine.audioDeviceAboutToStart (&device);
    engine.setChain (mixedChain (engine, 0.5f));
    engine.timerCallback();
    engine.preview.enabled = true;   // accept pushes without a Preview device
    engine.gate.enabled = true;
    engine.gate.thresholdDb = -30.0f;
    engine.inputMode = 2;

    Blocks stereo (2, 2, 512), longBlocks (2, 4, 1024), mono (1, 1, 512);
    // Cleared after setup, so only the blocks played below can add to the counts.
    audioThreadAllocations = 0;
    audioThreadReleases = 0;

    onAudioThread ([&] { stereo.play (engine, 200); });                    // steady playback

    // Swapping while a chain is active makes the next blocks crossfade from the old chain to the
    // new one.
    engine.setChain (mixedChain (engine, 2.0f));
    onAudioThread ([&] { stereo.play (engine, 10); });                     // crossfade

    engine.bypassAll = true;
    onAudioThread ([&] { stereo.play (engine, 5); });
    // Slot 1 is mixedChain's mono slot.
    engine.activeChain->slots[1]->bypassed = true;
    engine.muted = true;
    onAudioThread ([&] { stereo.play (engine, 5); longBlocks.play (engine, 5); });
    engine.bypassAll = false;
    engine.muted = false;
    engine.inputMode = 1;
    onAudioThread ([&] { mono.play (engine, 5); stereo.play (engine, 5); });

    engine.setChain (mixedChain (engine, 1.0f));
    engine.setChain (mixedChain (engine, 0.25f));   // a second swap within the fade
    engine.gate.rangeDb = 20.0f;
    onAudioThread ([&] { longBlocks.play (engine, 10); });

    EXPECT_EQ (audioThreadAllocations.load(), 0);
    EXPECT_EQ (audioThreadReleases.load(), 0);
}

// The audio thread waits on the chain lock while the message thread holds it: nothing may be allocated then.
TEST (ChainLock, TheMessageThreadAllocatesNothingWhileHoldingIt)
{
    AudioEngine engine;
    TestDevice device ({ 48000.0, 512, 2, 2 });
    engine.audioDeviceAboutToStart (&device);
    engine.formatManager.addFormat (new vocanta::test::InProcessPluginFormat ([] { return TestPlugin::make(); }));

    juce::PluginDescription d;
    d.name = "Test Plugin";
    d.pluginFormatName = "InProcess";
    d.fileOrIdentifier = "inprocess:test";

    allocationsUnderLock = 0;
    // The thread id is stored before the lock pointer is published, because allocate reads
    // watchingThread only once it sees a non-null watchedLock.
    watchingThread = std::this_thread::get_id();
    watchedLock = &engine.chainLock;

    // Enough insertions to grow the slot vector several times, at the end and at the front.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (engine.insertPlugin (d, i % 2 == 0 ? -1 : 0, nullptr, false), "");

    // With 40 slots, this moves the first slot to the last index.
    engine.moveSlot (0, 39);
    // The taken slot is destroyed here, by the caller, after takeSlot has returned.
    engine.takeSlot (3).reset();
    engine.setChain (mixedChain (engine, 0.5f));
    engine.timerCallback();
    engine.resetChain();

    watchedLock = nullptr;
    EXPECT_EQ (allocationsUnderLock.load(), 0);
}

TEST (AudioThreadStress, MessageThreadEditsWhileTheAudioThreadPlays)
{
    // Probes from earlier tests are dropped, so the checks below cover only plugins made in this
    // run.
    allProbes.clear();

    {
        // The engine lives in this scope so that it and its chains are destroyed before the probes
        // are examined.
        AudioEngine engine;
        TestDevice device ({ 48000.0, 256, 2, 2 });
        engine.audioDeviceAboutToStart (&device);
        engine.preview.enabled = true;
        engine.inputMode = 2;

        std::atomic<bool> running { true };
        std::atomic<long> blocksPlayed { 0 };
        audioThreadAllocations = 0;
        audioThreadReleases = 0;

        Blocks blocks (2, 2, 256);

        std::thread audio ([&] {
            isAudioThread = true;

            while (running.load())
            {
                blocks.play (engine, 1);
                ++blocksPlayed;
            }

            isAudioThread = false;
        });

        // A fixed seed gives the same sequence of edits on every run.
        std::mt19937 random (1234);
        // Returns 0 to n-1, or 0 when n is not positive.
        auto pick = [&] (int n) { return n > 0 ? (int) (random() % (unsigned) n) : 0; };
        int operations = 0;

        // Counted, not timed: a slow machine takes longer but does the same amount of work.
        while (operations < 20000 || blocksPlayed.load() < 2000)
        {
            // Read once before the edit; the indices below are drawn from this count.
            const auto count = (int) engine.activeChain->slots.size();

            switch (pick (9))
            {
                case 0: engine.setChain (mixedChain (engine, 0.5f + 0.1f * (float) pick (10))); break;
                // Indices run from -1 to count; with 5 slots, from -1 to 5. This exercises -1 and
                // an index one past the last slot.
                case 1: engine.moveSlot (pick (count + 2) - 1, pick (count + 2) - 1); break;
                // Ranges over 0 to count, so one index past the last slot is also tried.
                case 2: engine.takeSlot (pick (count + 1)).reset(); break;
                case 3:
                {
                    // As plugin insertion does: the slot is made and prepared first, inserted under the lock.
                    auto slot = pluginSlot ({ 2 }, { 2 }, 0.9f);
                    // Preparing happens before the lock is taken, so the lock covers only the
                    // insertion itself.
                    slot->plugin->setRateAndBufferSizeDetails (engine.sampleRate, engine.blockSize);
                    slot->plugin->prepareToPlay (engine.sampleRate, engine.blockSize);
                    const juce::SpinLock::ScopedLockType sl (engine.chainLock);
                    engine.activeChain->insertSlot (std::move (slot), pick (count + 1));
                    break;
                }
                // With no slots there is nothing to bypass, and pick(0) would still return index
                // 0.
                case 4: if (count > 0) engine.activeChain->slots[(size_t) pick (count)]->bypassed = pick (2) == 0; break;
                case 5: engine.bypassAll = pick (2) == 0; engine.muted = pick (3) == 0; break;
                case 6: engine.gate.enabled = pick (2) == 0; engine.gate.thresholdDb = -10.0f - (float) pick (60); break;
                case 7: engine.timerCallback(); break;
                case 8: engine.resetChain(); break;
            }

            ++operations;
            // Yielding gives the audio thread a chance to run between edits.
            std::this_thread::yield();
        }

        // The audio thread is stopped and joined before its counters are read.
        running = false;
        audio.join();

        EXPECT_EQ (audioThreadAllocations.load(), 0);
        EXPECT_EQ (audioThreadReleases.load(), 0);
    }

    // Guards against the loop below passing with no plugin checked.
    ASSERT_FALSE (allProbes.empty());

    for (auto& probe : allProbes)
    {
        EXPECT_TRUE (probe->destroyed.load());
        EXPECT_FALSE (probe->destroyedOffMessageThread.load());
        EXPECT_FALSE (probe->overran.load());
    }

    allProbes.clear();
}
} // namespace
