// Ids of Vocanta's dialogs, menus and controls, shared by the resource script and the code.
// The application icon is the named resource "IDI_ICON1": it must never get a numeric #define here,
// or the resource compiler would store it under that number and every load by name would fail.
#pragma once

// Main window (dialog) and its menu bar.
#define IDD_MAIN                     100
#define IDR_MAIN_MENU                700

#define IDC_CABLE_ICON               1001
#define IDC_CABLE_TEXT               1002
#define IDC_CABLE_DOWNLOAD           1003
#define IDC_CABLE_CHECK              1004
#define IDC_MIC_GROUP                1010
#define IDC_INPUT_DEVICE             1011
#define IDC_CHANNEL_MODE             1012
#define IDC_INPUT_METER              1013
#define IDC_GATE_ENABLE              1014
#define IDC_GATE_SETTINGS            1015
#define IDC_CHAIN_GROUP              1020
#define IDC_CHAIN_COMBO              1021
#define IDC_NEW_CHAIN                1022
#define IDC_ADD_PLUGIN               1023
#define IDC_SAVE_CHAIN               1024
#define IDC_SAVE_CHAIN_AS            1025
#define IDC_PLUGIN_LIST              1026
#define IDC_OUTPUT_GROUP             1030
#define IDC_OUTPUT_METER             1031
#define IDC_BYPASS_ALL               1032
#define IDC_OUTPUT_HINT              1033
#define IDC_MUTE                     1034
#define IDC_PREVIEW                  1035
#define IDC_STATUS_BAR               1050

// Menu bar commands.
#define IDM_NEW_CHAIN                40001
#define IDM_RENAME_CHAIN             40002
#define IDM_DUPLICATE_CHAIN          40003
#define IDM_DELETE_CHAIN             40004
#define IDM_OPEN_CHAINS_FOLDER       40005
#define IDM_EXIT                     40006
#define IDM_SAVE_CHAIN               40007
#define IDM_SAVE_CHAIN_AS            40008
#define IDM_REVERT_CHAIN             40009
#define IDM_ADD_PLUGIN               40010
#define IDM_PLUGIN_FOLDERS           40011
#define IDM_SCAN_PLUGINS             40012
#define IDM_BYPASS_ALL               40020
#define IDM_SETTINGS                 40021
#define IDM_MUTE                     40022
#define IDM_PREVIEW                  40023
#define IDM_NOISE_GATE               40024
#define IDM_GET_CABLE                40030
#define IDM_ABOUT                    40031

// Popup menus built in code: the effect list's menu (also its keys), and the notification-area menu.
#define IDM_OPEN_PLUGIN_WINDOW       40100
#define IDM_ENABLE_PLUGIN            40101
#define IDM_MOVE_PLUGIN_UP           40102
#define IDM_MOVE_PLUGIN_DOWN         40103
#define IDM_REMOVE_PLUGIN            40104
#define IDM_DUPLICATE_PLUGIN         40105
#define IDM_TRAY_OPEN                40200
#define IDM_TRAY_BYPASS_ALL          40201
#define IDM_TRAY_EXIT                40202
#define IDM_TRAY_MUTE                40203
#define IDM_TRAY_PREVIEW             40204
#define IDM_TRAY_CHAIN_FIRST         40300
#define IDM_TRAY_CHAIN_LAST          40399

// Chain Name dialog.
#define IDD_CHAIN_NAME               500
#define IDC_CHAIN_NAME_LABEL         5001
#define IDC_CHAIN_NAME_EDIT          5002

// Settings dialog.
#define IDD_SETTINGS                 600
#define IDC_SETTINGS_OUTPUT          6001
#define IDC_SETTINGS_BUFFER_SIZE     6002
#define IDC_SETTINGS_START_WITH_WINDOWS 6003
#define IDC_SETTINGS_CLOSE_TO_TRAY   6004
#define IDC_SETTINGS_HOTKEYS         6005
#define IDC_SETTINGS_PLUGIN_FOLDERS  6006
#define IDC_SETTINGS_SCAN            6007
#define IDC_SETTINGS_PLUGIN_COUNT    6008
#define IDC_SETTINGS_OUTPUT_HINT     6009
#define IDC_SETTINGS_LATENCY_HINT    6010
#define IDC_SETTINGS_PREVIEW         6011

// Noise Gate dialog.
#define IDD_NOISE_GATE               900
#define IDC_NOISE_GATE_ENABLE        7001
#define IDC_NOISE_GATE_STATE         7002
#define IDC_NOISE_GATE_METER         7003
#define IDC_NOISE_GATE_THRESHOLD     7010
#define IDC_NOISE_GATE_ATTACK        7011
#define IDC_NOISE_GATE_HOLD          7012
#define IDC_NOISE_GATE_RELEASE       7013
#define IDC_NOISE_GATE_REDUCTION     7014
#define IDC_NOISE_GATE_THRESHOLD_TEXT 7020
#define IDC_NOISE_GATE_ATTACK_TEXT   7021
#define IDC_NOISE_GATE_HOLD_TEXT     7022
#define IDC_NOISE_GATE_RELEASE_TEXT  7023
#define IDC_NOISE_GATE_REDUCTION_TEXT 7024
#define IDC_NOISE_GATE_DEFAULTS      7030
#define IDC_NOISE_GATE_HINT          7031

// Parameter window: the template only; its rows are made at run time.
#define IDD_PARAM_WINDOW             800

// Add Plugin dialog.
#define IDD_ADD_PLUGIN               200
#define IDC_ADD_PLUGIN_SEARCH_LABEL  2000
#define IDC_ADD_PLUGIN_SEARCH        2001
#define IDC_ADD_PLUGIN_LIST          2002
#define IDC_ADD_PLUGIN_FOLDERS       2003
#define IDC_ADD_PLUGIN_SCAN          2004
#define IDC_ADD_PLUGIN_STATUS        2005

// Plugin Folders dialog.
#define IDD_PLUGIN_FOLDERS           300
#define IDC_FOLDERS_LIST             3001
#define IDC_FOLDERS_ADD              3002
#define IDC_FOLDERS_REMOVE           3003
#define IDC_FOLDERS_DEFAULTS         3004
#define IDC_FOLDERS_INTRO            3005

// Scanning dialog.
#define IDD_SCAN                     400
#define IDC_SCAN_FILE                4001
#define IDC_SCAN_PROGRESS            4002
#define IDC_SCAN_INTRO               4003
