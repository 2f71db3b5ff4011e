// Identifiers of the settings program's resources, shared by its resource script and its code.
#define IDD_SETTINGS 101
#define IDR_MENUBAR 102
#define IDI_APP 102
#define IDM_EXIT 103
#define IDM_SAVE 104
#define IDS_EXIT 105
#define IDS_SAVE 106
#define IDC_ADD 1001
#define IDC_CELLS 1003
#define IDC_DELETE 1004
#define IDC_CURRENT_CELL 1005
#define IDC_ENABLE 1006
