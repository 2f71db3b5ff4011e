//======================================================================
// side_device.cpp - What the probe does its own way on the phone's platform
//======================================================================
#include "probe.h"

//----------------------------------------------------------------------
// ArrangeAnswer - the probe's user, a script, answers the box: nothing to arrange
//
void ArrangeAnswer(LPCWSTR /*pszTitle*/, int /*idAnswer*/)
{
}
