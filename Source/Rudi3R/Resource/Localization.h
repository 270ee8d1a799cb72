#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

class JSONValue;

/// A string table for several languages: the languages in the order they were first loaded, the current one
/// (index -1 while none is loaded) and, per language name hash and string ID hash, the translation. Meant to be
/// a context subsystem; sends "ChangeLanguage" when the current language changes. Every complaint is a WARNING
/// line. Used on the engine's main thread only.
class Localization : public Object
{
    RUDI3R_OBJECT(Localization, Object)

public:
    explicit Localization(Context* context);
    ~Localization() override;

    int GetNumLanguages() const { return (int)languages_.Size(); }
    int GetLanguageIndex() const { return languageIndex_; }
    /// Exact, case-sensitive; -1 when absent, empty or nothing is loaded.
    int GetLanguageIndex(const String& language);
    String GetLanguage();
    String GetLanguage(int index);
    /// Sends ChangeLanguage only when the index differs from the current one.
    void SetLanguage(int index);
    void SetLanguage(const String& language);
    /// The translation in the current language; the ID itself when there is none (a lookup leaves an empty entry
    /// behind for an ID or language it did not find).
    String Get(const String& id);
    /// Forgets every language and translation; sends nothing.
    void Reset();
    /// Merges an object of string IDs, each an object of language names with their translations.
    void LoadJSON(const JSONValue& source);
    /// Loads the JSON file resource of that name through the resource cache subsystem.
    void LoadJSONFile(const String& name);

private:
    Vector<String> languages_;
    int languageIndex_;
    HashMap<StringHash, HashMap<StringHash, String>> strings_;
};

}
