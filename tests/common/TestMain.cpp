#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <cstdlib>
 #include <dlfcn.h>
 #include <filesystem>
 #include <string>

namespace
{
// JUCE's "~" must never lead to the user's own files: JUCE's Recycle Bin here is ~/.local/share/Trash,
// where every chain a test deletes would land. Each test program gets a home of its own for its run.
struct PrivateHome
{
    PrivateHome()
    {
        // In the system's temporary folder (TMPDIR when set).
        auto path = (std::filesystem::temp_directory_path() / "vocanta-test-home-XXXXXX").string();

        if (mkdtemp (path.data()) != nullptr)
        {
            folder = juce::File (path);
            setenv ("HOME", path.c_str(), 1);
        }
    }

    ~PrivateHome()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    juce::File folder;
};

// JUCE puts in an X error handler that ignores errors only for a standalone application; a test
// program keeps Xlib's default one, which ends the process on any error. Errors do come on a bare
// display: without a window manager some window-manager atoms are missing, and test programs running
// side by side see each other's windows come and go. So test programs that open windows ignore them as
// the application would.
void ignoreXErrors()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto setErrorHandler = (SetErrorHandler) dlsym (x11, "XSetErrorHandler"))
        setErrorHandler ([] (void*, void*) { return 0; });
}
} // namespace
#endif

// Every test program runs on a JUCE message thread, as the program does.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX
    const PrivateHome home;
    ignoreXErrors();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
