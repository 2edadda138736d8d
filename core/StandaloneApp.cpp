// The Standalone application. It is JUCE's own, but for its settings file: JUCE's loader
// hands the file to the framework's XML parser unchecked, and a damaged file can hang it,
// so the file is read through the guarded reader and saved through the atomic writer.

#include "loomkit/ui/PropertiesXml.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace
{

class StandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Where JUCE's application keeps it, so existing settings carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        file = options.getDefaultFile();

        // Given no file, the properties object never parses or saves one itself.
        options.doNotSave = true;
        settings = std::make_unique<juce::PropertiesFile>(juce::File(), options);
        {
            const juce::ScopedLock held(settings->getLock());
            loomkit::ui::loadPropertiesXml(*settings, file);
        }

        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        window->setVisible(true);
    }

    void shutdown() override
    {
        window = nullptr; // saves the plug-in and device state into the settings
        if (settings != nullptr)
        {
            const juce::ScopedLock held(settings->getLock());
            loomkit::ui::savePropertiesXml(*settings, file);
        }
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::File file;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
