/*
 * Merges JSON translations into one table and looks texts up in the current language. LoadJSON
 * fills two structures side by side: a list of language names in the order they first appear,
 * which gives each language its index, and a two-level table keyed by the hashes of language name
 * and string ID. The first language stored becomes the current one, so an index of -1 goes with an
 * empty list. Get goes from the index to the name and from its hash into the table, while
 * SetLanguage moves the index and sends the event.
 */
#include "Rudi3R/Resource/Localization.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"

namespace Rudi3R
{

namespace
{

void Warn(const String& message)
{
    WriteLogMessage(LOG_WARNING, message.CString());
}

String Quoted(const String& text)
{
    return "\"" + text + "\"";
}

}

Localization::Localization(Context* context) : Object(context), languageIndex_(-1) {}

Localization::~Localization() {}

int Localization::GetLanguageIndex(const String& language)
{
    if (language.Empty())
    {
        Warn("Localization::GetLanguageIndex(language): language name is empty");
        return -1;
    }
    if (languages_.Empty())
    {
        Warn("Localization::GetLanguageIndex(language): no loaded languages");
        return -1;
    }
    // A language's index is its place in this list: with "en" loaded before "de", "de" gives 1. A
    // name that is not found gives -1 without a warning, which SetLanguage(language) adds itself.
    for (unsigned i = 0; i < languages_.Size(); ++i)
    {
        if (languages_[i] == language)
            return (int)i;
    }
    return -1;
}

String Localization::GetLanguage()
{
    if (languageIndex_ == -1)
    {
        Warn("Localization::GetLanguage(): no loaded languages");
        return String::EMPTY;
    }
    return languages_[languageIndex_];
}

String Localization::GetLanguage(int index)
{
    if (languages_.Empty())
    {
        Warn("Localization::GetLanguage(index): no loaded languages");
        return String::EMPTY;
    }
    if (index < 0 || index >= GetNumLanguages())
    {
        Warn("Localization::GetLanguage(index): index out of range");
        return String::EMPTY;
    }
    return languages_[index];
}

void Localization::SetLanguage(int index)
{
    if (languages_.Empty())
    {
        Warn("Localization::SetLanguage(index): no loaded languages");
        return;
    }
    if (index < 0 || index >= GetNumLanguages())
    {
        Warn("Localization::SetLanguage(index): index out of range");
        return;
    }
    if (index == languageIndex_)
        return;
    // Set before the event goes out, so a handler that calls Get already reads the new language.
    languageIndex_ = index;
    VariantMap& eventData = GetEventDataMap();
    SendEvent(E_CHANGELANGUAGE, eventData);
}

void Localization::SetLanguage(const String& language)
{
    if (language.Empty())
    {
        Warn("Localization::SetLanguage(language): language name is empty");
        return;
    }
    if (languages_.Empty())
    {
        Warn("Localization::SetLanguage(language): no loaded languages");
        return;
    }
    int index = GetLanguageIndex(language);
    if (index == -1)
    {
        Warn("Localization::SetLanguage(language): language not found");
        return;
    }
    // The index overload makes the change, so both ways in share its same-index test and its
    // event.
    SetLanguage(index);
}

String Localization::Get(const String& id)
{
    if (id.Empty())
        return String::EMPTY;
    // This also guards the index used below: it is -1 while the list is empty, and LoadJSON sets
    // it to 0 along with the first language.
    if (!GetNumLanguages())
    {
        Warn("Localization::Get(id): no loaded languages");
        return id;
    }
    const String& language = languages_[languageIndex_];
    // LoadJSON stores no empty translations, so an empty result means there is none.
    const String& result = strings_[StringHash(language)][StringHash(id)];
    if (result.Empty())
    {
        Warn("Localization::Get(" + Quoted(id) + ") not found translation, language=" + Quoted(language));
        return id;
    }
    return result;
}

void Localization::Reset()
{
    languages_.Clear();
    // Lets the next LoadJSON make its first language current; an index kept from before could
    // point past the new list.
    languageIndex_ = -1;
    strings_.Clear();
}

void Localization::LoadJSON(const JSONValue& source)
{
    for (ConstJSONObjectIterator i = source.Begin(); i != source.End(); ++i)
    {
        const String& id = i->first_;
        if (id.Empty())
        {
            Warn("Localization::LoadJSON(source): string ID is empty");
            continue;
        }
        const JSONValue& languages = i->second_;
        for (ConstJSONObjectIterator j = languages.Begin(); j != languages.End(); ++j)
        {
            const String& language = j->first_;
            if (language.Empty())
            {
                Warn("Localization::LoadJSON(source): language name is empty, string ID=" + Quoted(id));
                continue;
            }
            const String& translation = j->second_.GetString();
            // Skipped before the table is touched, so an empty text can neither wipe out an
            // earlier translation nor register a language.
            if (translation.Empty())
            {
                Warn("Localization::LoadJSON(source): translation is empty, string ID=" + Quoted(id) +
                     ", language=" + Quoted(language));
                continue;
            }
            String& stored = strings_[StringHash(language)][StringHash(id)];
            if (!stored.Empty())
                Warn("Localization::LoadJSON(source): override translation, string ID=" + Quoted(id) +
                     ", language=" + Quoted(language));
            stored = translation;
            // Registered after a text was stored, so a listed language has at least one
            // translation.
            if (!languages_.Contains(language))
            {
                languages_.Push(language);
                if (languageIndex_ == -1)
                    languageIndex_ = 0;
            }
        }
    }
}

void Localization::LoadJSONFile(const String& name)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    JSONFile* jsonFile = cache ? cache->GetResource<JSONFile>(name) : nullptr;
    if (jsonFile)
        LoadJSON(jsonFile->GetRoot());
}

}
