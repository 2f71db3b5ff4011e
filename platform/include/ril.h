// The phone's radio interface layer: asynchronous requests answered on a thread of the RIL's own.
#pragma once

#include <windows.h>

typedef HANDLE HRIL;

typedef void(CALLBACK* RILRESULTCALLBACK)(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                          DWORD dwParam);
typedef void(CALLBACK* RILNOTIFYCALLBACK)(DWORD dwCode, const void* lpData, DWORD cbData, DWORD dwParam);

// Result codes given to the result callback.
#define RIL_RESULT_OK 0x00000001
#define RIL_RESULT_NOCARRIER 0x00000002
#define RIL_RESULT_ERROR 0x00000003

#define RIL_NCLASS_ALL 0xFFFFFFFF

// The serving cell, as a cell-information request answers it.
typedef struct rilcelltowerinfo_tag {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwMobileCountryCode;
  DWORD dwMobileNetworkCode;
  DWORD dwLocationAreaCode;
  DWORD dwCellID;
  DWORD dwBaseStationID;
  DWORD dwBroadcastControlChannel;
  DWORD dwRxLevel;
  DWORD dwRxLevelFull;
  DWORD dwRxLevelSub;
  DWORD dwRxQuality;
  DWORD dwRxQualityFull;
  DWORD dwRxQualitySub;
  DWORD dwIdleTimeSlot;
  DWORD dwTimingAdvance;
  DWORD dwGPRSCellID;
  DWORD dwGPRSBaseStationID;
  DWORD dwNumBCCH;
  BYTE rgbBCCH[48];
  BYTE rgbNMR[16];
} RILCELLTOWERINFO, *LPRILCELLTOWERINFO;

// Opens the RIL on port dwIndex: 0 (S_OK) with a handle when the driver is up and its radio there;
// 1 (S_FALSE) with a handle when the driver still waits for its radio; a negative value, and no
// handle, when it fails. A handle given is released with RIL_Deinitialize.
HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil);

// Asks for the serving cell: a positive command identifier when the request is under way (its
// answer reaches the result callback), a negative value when it is refused.
HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil);

// Ends the use of the handle; no callback of it comes after this returns.
HRESULT WINAPI RIL_Deinitialize(HRIL hRil);
