//======================================================================
// main.cpp - The switcher's entry: one pass per launch
//======================================================================
#include "switcher.h"

//----------------------------------------------------------------------
// WinMain - whatever command line a launch passes is ignored
//
int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    return RunSwitcher();
}
