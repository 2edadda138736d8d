/*
 * Converts between a PropertySet and a PROPERTIES document with one VALUE element per key. Loading
 * sets the file's keys one by one on top of what the set holds, and saving builds the complete
 * text in memory before handing it to the atomic writer.
 */
#include "loomkit/ui/PropertiesXml.h"

#include "presets/AtomicWrite.h"
#include "presets/GuardedXml.h"

namespace loomkit::ui
{

bool loadPropertiesXml(juce::PropertySet& settings, const juce::File& file)
{
    if (!file.exists())
        return true;
    const auto doc = tamrel::xml::parseFile(file, "PROPERTIES", maxSettingsFileBytes);
    if (doc == nullptr)
        return false;

    auto& all = settings.getAllProperties();
    for (auto* e : doc->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = e->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        // A child element takes precedence over val and comes back as one line of text without an
        // XML header, because the set holds strings.
        if (const auto* asXml = e->getFirstChildElement())
            all.set(name, asXml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            all.set(name, e->getStringAttribute("val"));
    }
    return true;
}

bool savePropertiesXml(juce::PropertySet& settings, const juce::File& file)
{
    juce::XmlElement doc("PROPERTIES");
    const auto& all = settings.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = doc.createNewChildElement("VALUE");
        e->setAttribute("name", all.getAllKeys()[i]);
        const auto& value = all.getAllValues()[i];
        // Whether the text parses decides where it is stored; loadPropertiesXml tells the two
        // forms apart by the child element.
        if (auto asXml = tamrel::xml::parse(value))
            e->addChildElement(asXml.release()); // how JUCE keeps XML values
        else
            e->setAttribute("val", value);
    }

    if (file == juce::File() || file.isDirectory())
        return false;
    const auto text = doc.toString();
    return tamrel::files::writeTextFileAtomic(file.getFullPathName().toStdString(),
                                              std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

} // namespace loomkit::ui
