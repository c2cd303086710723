#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs on a JUCE message thread, as the program does.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
