//======================================================================
// main.cpp - The conformance probe's entry: each section in turn, then the end's mark
//======================================================================
#include "probe.h"

//----------------------------------------------------------------------
// WinMain - the command line is ignored; the transcript tells what happened
//
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    if (!OpenTranscript())
        return 1;
    ProbeStrings();
    ProbeStreams();
    ProbeFiles();
    ProbeEvents();
    ProbeDialog(hInstance);
    Put(TEXT("end"));
    EndLine();
    CloseTranscript();
    return 0;
}
