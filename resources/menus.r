# Menus: the Toolbox menu bar and its menus (item n is the n-th line, separators
# counted), and the native menus of the frame and its pop-ups ('WMNU': records of a
# kind byte - 1 item: u16le flags, u16le id, text; 2 pop-up: u16le flags, text;
# 3 end of pop-up; 4 separator).

resource 'MBAR' 1127
    u16le 6
    i16le 130 131 132 133 134 135
end

resource 'MENU' 130
    i16le 130 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "\x14"
    pstring "About Brixel..."
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 131
    i16le 131 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "File"
    pstring "New Batch"
    u8 0 78 0 0
    pstring "Open..."
    u8 0 79 0 0
    pstring "Open Image Sequence..."
    u8 0 0 0 0
    pstring "Add to Batch..."
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Close"
    u8 0 0 0 0
    pstring "Flatten and Save..."
    u8 0 70 0 0
    pstring "Save Batch As..."
    u8 0 0 0 0
    pstring "Save Palette"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Exit"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 132
    i16le 132 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Edit"
    pstring "Cut"
    u8 0 88 0 0
    pstring "Copy"
    u8 0 67 0 0
    pstring "Paste"
    u8 0 86 0 0
    pstring "Clear"
    u8 0 0 0 0
    pstring "Select All"
    u8 0 65 0 0
    pstring "Delete"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Go to Time..."
    u8 0 0 0 0
    pstring "Go to Frame..."
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Set in Point"
    u8 0 91 0 0
    pstring "Set out Point"
    u8 0 93 0 0
    pstring "Set In/Out By Time..."
    u8 0 0 0 0
    pstring "Clear In/Out Points"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Set Keyframe Marker"
    u8 0 75 0 0
    pstring "Clear Keyframe Marker"
    u8 0 0 0 0
    pstring "Clear All Keyframe Markers"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Set Output Movie Poster Frame"
    u8 0 0 0 0
    pstring "Go To Movie Poster Frame"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Preferences..."
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 133
    i16le 133 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Internet"
    pstring "Orvalis's WWW Site"
    u8 0 0 0 0
    pstring "Codec Harbor"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Check for News"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 134
    i16le 134 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Process"
    pstring "Start"
    u8 0 77 0 0
    pstring "Stop"
    u8 0 46 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Specify Settings..."
    u8 0 0 0 0
    pstring "Specify Destination..."
    u8 0 0 0 0
    pstring "Clear Media Status"
    u8 0 76 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Group Alternates"
    u8 0 71 0 0
    pstring "Ungroup Alternates"
    u8 0 85 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Save Log File..."
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 135
    i16le 135 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Windows"
    pstring "Source"
    u8 0 0 0 0
    pstring "Output"
    u8 0 0 0 0
    pstring "Dynamic Preview"
    u8 0 68 0 0
    pstring "Advanced Settings"
    u8 0 84 0 0
    pstring "Process"
    u8 0 82 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Half Size"
    u8 0 48 0 0
    pstring "Full Size"
    u8 0 49 0 0
    pstring "Double Size"
    u8 0 50 0 0
    pstring "Fit to Window"
    u8 0 51 0 0
    pstring "Apply Aspect Correction..."
    u8 0 0 0 0
    pstring "-"
    u8 0 0 0 0
    pstring "Settings Wizard..."
    u8 0 0 0 0
    u8 0
end

resource 'WMNU' 200 "MAIN_MENU"
    u8 2
    u16le 0
    pstring "&File"
    u8 1
    u16le 0 40021
    pstring "&New Batch\tCtrl+N"
    u8 1
    u16le 0 40022
    pstring "&Open...\tCtrl+O"
    u8 1
    u16le 0 40024
    pstring "&Add to Batch..."
    u8 4
    u8 1
    u16le 0 40025
    pstring "&Close\tCtrl+F4"
    u8 1
    u16le 0 40026
    pstring "&Flatten and Save...\tCtrl+F"
    u8 1
    u16le 0 40027
    pstring "&Save Batch As..."
    u8 1
    u16le 0 40028
    pstring "Save &Palette"
    u8 4
    u8 1
    u16le 0 40029
    pstring "E&xit\tAlt+F4"
    u8 3
    u8 2
    u16le 0
    pstring "&Edit"
    u8 1
    u16le 0 40030
    pstring "&Cut\tCtrl+X"
    u8 1
    u16le 0 40031
    pstring "C&opy\tCtrl+C"
    u8 1
    u16le 0 40032
    pstring "&Paste\tCtrl+V"
    u8 1
    u16le 0 40033
    pstring "C&lear"
    u8 1
    u16le 0 40034
    pstring "Select &All\tCtrl+A"
    u8 1
    u16le 0 40035
    pstring "&Delete\tDel"
    u8 4
    u8 1
    u16le 0 40037
    pstring "Go to &Time..."
    u8 1
    u16le 0 40036
    pstring "Go to &Frame..."
    u8 4
    u8 1
    u16le 0 40038
    pstring "Set &in Point\tCtrl+["
    u8 1
    u16le 0 40039
    pstring "Set o&ut Point\tCtrl+]"
    u8 1
    u16le 0 40040
    pstring "Set In/Out &By Time..."
    u8 1
    u16le 0 40041
    pstring "Cl&ear In/Out Points"
    u8 4
    u8 1
    u16le 0 40042
    pstring "Set &Keyframe Marker\tCtrl+K"
    u8 1
    u16le 0 40043
    pstring "Clear Ke&yframe Marker"
    u8 1
    u16le 0 40044
    pstring "Cle&ar All Keyframe Markers"
    u8 4
    u8 1
    u16le 0 40091
    pstring "Set Output &Movie Poster Frame"
    u8 1
    u16le 0 40092
    pstring "Go To Mo&vie Poster Frame"
    u8 4
    u8 1
    u16le 0 40045
    pstring "Prefere&nces..."
    u8 3
    u8 2
    u16le 0
    pstring "&Internet"
    u8 1
    u16le 0 40046
    pstring "Orvalis's &WWW Site"
    u8 1
    u16le 0 40048
    pstring "&Codec Harbor"
    u8 4
    u8 4
    u8 3
    u8 2
    u16le 0
    pstring "&Process"
    u8 1
    u16le 0 40050
    pstring "&Start\tCtrl+M"
    u8 1
    u16le 0 40051
    pstring "S&top\tCtrl+."
    u8 4
    u8 1
    u16le 0 40052
    pstring "Specify S&ettings..."
    u8 1
    u16le 0 40053
    pstring "Specify &Destination..."
    u8 1
    u16le 0 40054
    pstring "&Clear Media Status\tCtrl+L"
    u8 4
    u8 1
    u16le 0 40055
    pstring "&Group Alternates\tCtrl+G"
    u8 1
    u16le 0 40056
    pstring "&Ungroup Alternates\tCtrl+U"
    u8 4
    u8 1
    u16le 0 40057
    pstring "Save &Log File..."
    u8 3
    u8 2
    u16le 0
    pstring "&Windows"
    u8 1
    u16le 0 40058
    pstring "&Source"
    u8 1
    u16le 0 40059
    pstring "&Output"
    u8 1
    u16le 0 40060
    pstring "&Dynamic Preview\tCtrl+D"
    u8 1
    u16le 0 40061
    pstring "&Advanced Settings\tCtrl+T"
    u8 1
    u16le 0 40062
    pstring "P&rocess\tCtrl+R"
    u8 4
    u8 1
    u16le 0 40063
    pstring "&Half Size\tCtrl+0"
    u8 1
    u16le 0 40068
    pstring "&Full Size\tCtrl+1"
    u8 1
    u16le 0 40064
    pstring "Do&uble Size\tCtrl+2"
    u8 1
    u16le 0 40065
    pstring "&Fit to Window\tCtrl+3"
    u8 1
    u16le 0 40066
    pstring "Apply &Aspect Correction..."
    u8 4
    u8 1
    u16le 0 40067
    pstring "Settings &Wizard..."
    u8 3
    u8 2
    u16le 0
    pstring "&Help"
    u8 1
    u16le 0 40047
    pstring "&Tech Support via WWW..."
    u8 1
    u16le 0 40081
    pstring "&Save System Config Log..."
    u8 4
    u8 1
    u16le 0 40069
    pstring "&About Brixel..."
    u8 3
end

resource 'WMNU' 201 "SOURCE_MENU"
    u8 2
    u16le 0
    pstring "Source"
    u8 1
    u16le 0 40037
    pstring "Go to &Time..."
    u8 1
    u16le 0 40036
    pstring "Go to &Frame..."
    u8 4
    u8 1
    u16le 0 40038
    pstring "Set &in Point\tCtrl+["
    u8 1
    u16le 0 40039
    pstring "Set o&ut Point\tCtrl+]"
    u8 1
    u16le 0 40040
    pstring "Set In/Out &By Time..."
    u8 1
    u16le 0 40041
    pstring "Cl&ear In/Out Points"
    u8 4
    u8 1
    u16le 0 40042
    pstring "Set &Keyframe Marker\tCtrl+K"
    u8 1
    u16le 0 40043
    pstring "Clear Ke&yframe Marker"
    u8 1
    u16le 0 40044
    pstring "Cle&ar All Keyframe Markers"
    u8 4
    u8 1
    u16le 0 40091
    pstring "Set Output &Movie Poster Frame"
    u8 1
    u16le 0 40092
    pstring "Go To Mo&vie Poster Frame"
    u8 4
    u8 1
    u16le 0 40063
    pstring "&Half Size\tCtrl+0"
    u8 1
    u16le 0 40068
    pstring "&Full Size\tCtrl+1"
    u8 1
    u16le 0 40064
    pstring "Do&uble Size\tCtrl+2"
    u8 1
    u16le 0 40065
    pstring "&Fit to Window\tCtrl+3"
    u8 1
    u16le 0 40066
    pstring "Apply &Aspect Correction..."
    u8 3
end

resource 'WMNU' 202 "PROPERTIES_MENU_NOFILE"
    u8 2
    u16le 0
    pstring "Batch"
    u8 1
    u16le 0 40022
    pstring "&Open..."
    u8 1
    u16le 0 40024
    pstring "&Add to Batch..."
    u8 4
    u8 1
    u16le 0 40021
    pstring "&New Batch"
    u8 1
    u16le 0 40045
    pstring "Prefere&nces..."
    u8 3
end

resource 'WMNU' 203 "PROPERTIES_MENU"
    u8 2
    u16le 0
    pstring "Item"
    u8 1
    u16le 0 40087
    pstring "&Advanced Settings..."
    u8 1
    u16le 0 40088
    pstring "&Wizard..."
    u8 4
    u8 1
    u16le 0 40089
    pstring "&Delete"
    u8 1
    u16le 0 40090
    pstring "&Clear Media Status"
    u8 2
    u16le 0
    pstring "Set &Priority"
    u8 1
    u16le 0 40070
    pstring "10"
    u8 1
    u16le 0 40071
    pstring "9"
    u8 1
    u16le 0 40072
    pstring "8"
    u8 1
    u16le 0 40073
    pstring "7"
    u8 1
    u16le 0 40074
    pstring "6"
    u8 1
    u16le 0 40075
    pstring "5"
    u8 1
    u16le 0 40076
    pstring "4"
    u8 1
    u16le 0 40077
    pstring "3"
    u8 1
    u16le 0 40078
    pstring "2"
    u8 1
    u16le 0 40079
    pstring "1"
    u8 3
    u8 4
    u8 2
    u16le 0
    pstring "Apply &Setting"
    u8 3
    u8 3
end

resource 'WMNU' 204 "PRIORITY_MENU"
    u8 2
    u16le 0
    pstring "Priority"
    u8 1
    u16le 0 40070
    pstring "10"
    u8 1
    u16le 0 40071
    pstring "9"
    u8 1
    u16le 0 40072
    pstring "8"
    u8 1
    u16le 0 40073
    pstring "7"
    u8 1
    u16le 0 40074
    pstring "6"
    u8 1
    u16le 0 40075
    pstring "5"
    u8 1
    u16le 0 40076
    pstring "4"
    u8 1
    u16le 0 40077
    pstring "3"
    u8 1
    u16le 0 40078
    pstring "2"
    u8 1
    u16le 0 40079
    pstring "1"
    u8 3
end

