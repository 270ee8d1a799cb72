// A version of Attr.as that does not compile.
class Holder : ScriptObject { int i = ; }
