void Start()
{
#include "Other.as"
}
