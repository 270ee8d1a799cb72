#pragma once

// The resource part of the script interface: the resource layer's own type "Resource", the resource cache with the
// global properties "resourceCache" and "cache", images, JSON values and files, XML files with their element
// handles, XPath result sets and queries, and the localization table (whose global property is null here: nothing
// creates that subsystem).
//
// Paths scripts name pass the file system's script check (see IOAPI.h): resource folders and packages the script
// adds, the plain-path fallback of GetFile and the image writers; a refusal logs one error line and gives false or
// null.
//
// Script-visible errors: "Index out of bounds" for a JSON array index at or past the array's size (both forms of
// the index); everything else is the engine's own logged failure with a false, null or empty result.
//
// Thread: registration and every binding run on the thread of the script engine.

class asIScriptEngine;

namespace Rudi3R
{

/// "Resource", the cache, images, JSON, XML, localization: in this order, each naming only types before it.
void RegisterResourceAPI(asIScriptEngine* engine);

void RegisterResourceCache(asIScriptEngine* engine);
void RegisterImage(asIScriptEngine* engine);
void RegisterJSONValue(asIScriptEngine* engine);
void RegisterJSONFile(asIScriptEngine* engine);
/// The resource layer of "XMLFile", then the element, result-set and query value types.
void RegisterXMLElement(asIScriptEngine* engine);
void RegisterXMLFile(asIScriptEngine* engine);
void RegisterLocalization(asIScriptEngine* engine);

}
