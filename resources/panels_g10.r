# Advanced Settings, tab 10 (alternates): panels 1001-1009, the requirements under
# which a viewer's player picks a movie made with this setting from its alternates.
# The pop-up items are in the order the stored values follow (see panels_g10.cpp).

resource 'MENU' 4001
    i16le 4001 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Speed"
    pstring "14.4 modem"
    u8 0 0 0 0
    pstring "28.8/33.6 modem"
    u8 0 0 0 0
    pstring "56K modem"
    u8 0 0 0 0
    pstring "ISDN"
    u8 0 0 0 0
    pstring "T1/cable modem"
    u8 0 0 0 0
    pstring "LAN/intranet"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 4002
    i16le 4002 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Language"
    pstring "English"
    u8 0 0 0 0
    pstring "French"
    u8 0 0 0 0
    pstring "German"
    u8 0 0 0 0
    pstring "Italian"
    u8 0 0 0 0
    pstring "Dutch"
    u8 0 0 0 0
    pstring "Swedish"
    u8 0 0 0 0
    pstring "Spanish"
    u8 0 0 0 0
    pstring "Danish"
    u8 0 0 0 0
    pstring "Portuguese"
    u8 0 0 0 0
    pstring "Norwegian"
    u8 0 0 0 0
    pstring "Hebrew"
    u8 0 0 0 0
    pstring "Japanese"
    u8 0 0 0 0
    pstring "Arabic"
    u8 0 0 0 0
    pstring "Finnish"
    u8 0 0 0 0
    pstring "Greek"
    u8 0 0 0 0
    pstring "Icelandic"
    u8 0 0 0 0
    pstring "Maltese"
    u8 0 0 0 0
    pstring "Turkish"
    u8 0 0 0 0
    pstring "Croatian"
    u8 0 0 0 0
    pstring "Traditional Chinese"
    u8 0 0 0 0
    pstring "Urdu"
    u8 0 0 0 0
    pstring "Hindi"
    u8 0 0 0 0
    pstring "Thai"
    u8 0 0 0 0
    pstring "Korean"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 4003
    i16le 4003 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Platform"
    pstring "Cross-platform"
    u8 0 0 0 0
    pstring "MacOS only"
    u8 0 0 0 0
    u8 0
end

# Best first: item 1 stores quality 10.
resource 'MENU' 4004
    i16le 4004 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Quality"
    pstring "10 (best)"
    u8 0 0 0 0
    pstring "9"
    u8 0 0 0 0
    pstring "8"
    u8 0 0 0 0
    pstring "7"
    u8 0 0 0 0
    pstring "6"
    u8 0 0 0 0
    pstring "5"
    u8 0 0 0 0
    pstring "4"
    u8 0 0 0 0
    pstring "3"
    u8 0 0 0 0
    pstring "2"
    u8 0 0 0 0
    pstring "1 (lowest)"
    u8 0 0 0 0
    u8 0
end

# Item n sets the power to n hundred.
resource 'MENU' 4005
    i16le 4005 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Power"
    pstring "100"
    u8 0 0 0 0
    pstring "200"
    u8 0 0 0 0
    pstring "300"
    u8 0 0 0 0
    pstring "400"
    u8 0 0 0 0
    pstring "500"
    u8 0 0 0 0
    pstring "600"
    u8 0 0 0 0
    pstring "700"
    u8 0 0 0 0
    pstring "800"
    u8 0 0 0 0
    pstring "900"
    u8 0 0 0 0
    pstring "1000"
    u8 0 0 0 0
    u8 0
end

# Item 1 is QuickTime 3.
resource 'MENU' 4006
    i16le 4006 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Version"
    pstring "QuickTime 3"
    u8 0 0 0 0
    pstring "QuickTime 4"
    u8 0 0 0 0
    pstring "QuickTime 5"
    u8 0 0 0 0
    pstring "QuickTime 6"
    u8 0 0 0 0
    pstring "QuickTime 7"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 1001 "Connection Speed"
    i16be 0
    cstring "Chosen only for viewers whose connection is at least this fast."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 4001 1
    cstring ""
end

resource 'PANl' 1002 "Language"
    i16be 0
    cstring "Chosen only for viewers whose system uses this language."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 4002 1
    cstring ""
end

resource 'PANl' 1003 "Platform"
    i16be 0
    cstring "Chosen only on this platform."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 4003 1
    cstring ""
end

resource 'PANl' 1004 "Quality Rank"
    i16be 0
    cstring "Among alternates that qualify, the one of the highest quality is chosen."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 4004 1
    cstring ""
end

resource 'PANl' 1005 "Computer Power"
    i16be 0
    cstring "Chosen only on computers at least this powerful."
    i16be 2
    i16be 5
    cstring "Power:"
    i16be 60 20 130 38 49 0
    cstring "Type a power, or pick one from the menu."
    i16be 4
    cstring ""
    i16be 150 20 260 40 4005 1
    cstring ""
end

resource 'PANl' 1006 "QuickTime Version"
    i16be 0
    cstring "Chosen only by this QuickTime version or later."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 4006 1
    cstring ""
end

resource 'PANl' 1007 "Content Rating"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1008 "Custom Path"
    i16be 0
    cstring "Where the reference movie finds this alternate."
    i16be 2
    i16be 5
    cstring "Path:"
    i16be 50 20 400 38 17 0
    cstring "A path or URL relative to the reference movie."
    i16be 6
    cstring "Kept as typed."
    i16be 0 42 400 58 1 0
    cstring ""
end

resource 'PANl' 1009 "Default Alternate"
    i16be 0
    cstring "This movie is chosen when no alternate's requirements decide."
    i16be 4
    i16be 6
    cstring "This movie is the default alternate: a player whose"
    i16be 0 20 400 36 1 0
    cstring ""
    i16be 6
    cstring "system meets no other alternate's requirements"
    i16be 0 36 400 52 1 0
    cstring ""
    i16be 6
    cstring "plays it. The custom path is not used while this"
    i16be 0 52 400 68 1 0
    cstring ""
    i16be 6
    cstring "panel is on."
    i16be 0 68 400 84 1 0
    cstring ""
end
