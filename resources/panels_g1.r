# Advanced Settings, tab 1 (output format and file options): panels 101-126
# and the menus of their pop-ups. Words are big-endian: always-on, help, count,
# then per item: type, title, left top right bottom (from the panel's corner), two
# creation numbers (a pop-up's menu and style, a slider's range, a field's style), help.

resource 'MENU' 3102
    i16le 3102 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Compatibility"
    pstring "RealPlayer 5.0 or later"
    u8 0 0 0 0
    pstring "RealPlayer G2 or later"
    u8 0 0 0 0
    pstring "RealPlayer 8 or later"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3103
    i16le 3103 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Streams"
    pstring "Single rate"
    u8 0 0 0 0
    pstring "SureStream (several audiences)"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3104
    i16le 3104 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Tracks"
    pstring "Audio only"
    u8 0 0 0 0
    pstring "Video only"
    u8 0 0 0 0
    pstring "Audio and video"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3121
    i16le 3121 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "AVI conversion"
    pstring "Interleaved, 3/4 s preload"
    u8 0 0 0 0
    pstring "Sound in 1/2 second chunks"
    u8 0 0 0 0
    pstring "Sound in 1 second chunks"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3126
    i16le 3126 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Autoplay"
    pstring "In a window"
    u8 0 0 0 0
    pstring "Present full screen"
    u8 0 0 0 0
    pstring "Present at normal size"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 101 "Output Format"
    i16be 1
    cstring "The kind of file the setting makes."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring "Chooses the kind of file the setting makes."
end

resource 'PANl' 102 "RealMedia Compatibility"
    i16be 0
    cstring "Oldest RealPlayer that plays the output."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3102 1
    cstring ""
end

resource 'PANl' 103 "Streams for Several Audiences"
    i16be 0
    cstring "One stream, or SureStream for several connection speeds."
    i16be 7
    i16be 4
    cstring ""
    i16be 0 20 250 40 3103 1
    cstring ""
    i16be 3
    cstring "28K modem"
    i16be 10 44 140 62 0 0
    cstring ""
    i16be 3
    cstring "56K modem"
    i16be 150 44 280 62 0 0
    cstring ""
    i16be 3
    cstring "Single ISDN"
    i16be 10 64 140 82 0 0
    cstring ""
    i16be 3
    cstring "Dual ISDN"
    i16be 150 64 280 82 0 0
    cstring ""
    i16be 3
    cstring "Corporate LAN"
    i16be 10 84 140 102 0 0
    cstring ""
    i16be 3
    cstring "DSL or cable"
    i16be 150 84 280 102 0 0
    cstring ""
end

resource 'PANl' 104 "RealMedia Tracks"
    i16be 1
    cstring "Which streams the RealMedia file holds."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3104 1
    cstring ""
end

resource 'PANl' 105 "File Extension"
    i16be 1
    cstring "The extension of the output file's name."
    i16be 1
    i16be 5
    cstring "Extension:"
    i16be 80 20 160 38 17 0
    cstring "Typed extensions last until the output format changes."
end

resource 'PANl' 106 "Flatten"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 107 "Prepare for Streaming"
    i16be 0
    cstring "Adds hint tracks for streaming servers."
    i16be 1
    i16be 1
    cstring "Hint Options..."
    i16be 0 20 130 40 0 0
    cstring ""
end

resource 'PANl' 108 "Compress Movie Headers"
    i16be 0
    cstring "Makes the movie's header smaller."
    i16be 1
    i16be 6
    cstring "Compressed headers need QuickTime 3 or later."
    i16be 0 22 290 38 1 0
    cstring ""
end

resource 'PANl' 109 "Poster Picture"
    i16be 0
    cstring "The codec and quality of the movie's poster."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 7
    cstring "Quality"
    i16be 0 46 200 62 0 100
    cstring "Quality of the poster picture."
    i16be 6
    cstring "Quality"
    i16be 210 46 290 62 1 0
    cstring ""
end

resource 'PANl' 110 "Attach Movie Information"
    i16be 0
    cstring "Name, information and copyright stored in the movie."
    i16be 3
    i16be 5
    cstring "Name:"
    i16be 90 20 290 38 17 0
    cstring ""
    i16be 5
    cstring "Information:"
    i16be 90 42 290 60 17 0
    cstring ""
    i16be 5
    cstring "Copyright:"
    i16be 90 64 290 82 17 0
    cstring ""
end

resource 'PANl' 111 "Unused"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 112 "PerfectPlay"
    i16be 0
    cstring "Lets RealPlayer buffer more of the clip."
    i16be 0
end

resource 'PANl' 113 "Selective Record"
    i16be 0
    cstring "Lets listeners record the clip."
    i16be 0
end

resource 'PANl' 114 "Mobile Play"
    i16be 0
    cstring "Lets portable players copy the clip."
    i16be 0
end

resource 'PANl' 115 "RealMedia Reference File"
    i16be 0
    cstring "Writes a .ram file pointing at the clip."
    i16be 2
    i16be 5
    cstring "Server URL:"
    i16be 90 20 290 38 17 0
    cstring ""
    i16be 6
    cstring "Leave empty for a local file."
    i16be 0 42 290 58 1 0
    cstring ""
end

resource 'PANl' 116 "Interlaced GIF"
    i16be 0
    cstring "The picture builds up while it loads."
    i16be 0
end

resource 'PANl' 117 "Export Options"
    i16be 0
    cstring "The export component's own options."
    i16be 1
    i16be 1
    cstring "Options..."
    i16be 0 20 110 40 0 0
    cstring ""
end

resource 'PANl' 118 "MPEG Options"
    i16be 0
    cstring "The MPEG exporter's options."
    i16be 2
    i16be 1
    cstring "MPEG Options..."
    i16be 0 20 130 40 0 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 44 290 60 1 0
    cstring ""
end

resource 'PANl' 119 "Toast Compatible"
    i16be 0
    cstring ""
    i16be 1
    i16be 3
    cstring "Toast compatible"
    i16be 0 20 200 38 0 0
    cstring ""
end

resource 'PANl' 120 "Web Page"
    i16be 0
    cstring "Writes an HTML page that shows the movie."
    i16be 10
    i16be 5
    cstring "Link text:"
    i16be 90 20 290 38 17 0
    cstring ""
    i16be 3
    cstring "Show the movie controller"
    i16be 0 20 250 38 0 0
    cstring ""
    i16be 3
    cstring "Start playing at once"
    i16be 0 40 250 58 0 0
    cstring ""
    i16be 3
    cstring "Loop"
    i16be 0 60 250 78 0 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 80 10 96 1 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 80 10 96 1 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 80 10 96 1 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 80 10 96 1 0
    cstring ""
    i16be 6
    cstring "Movie source:"
    i16be 0 84 86 100 1 0
    cstring ""
    i16be 5
    cstring "URL:"
    i16be 90 82 290 100 17 0
    cstring ""
end

resource 'PANl' 121 "AVI Conversion"
    i16be 1
    cstring "How sound and video are interleaved in the AVI file."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3121 1
    cstring ""
end

resource 'PANl' 122 "MP3 Options"
    i16be 1
    cstring "Switches of the MP3 exporter."
    i16be 3
    i16be 3
    cstring "Copyright"
    i16be 0 20 140 38 0 0
    cstring ""
    i16be 3
    cstring "Original"
    i16be 150 20 290 38 0 0
    cstring ""
    i16be 3
    cstring "Error protection"
    i16be 0 40 200 58 0 0
    cstring ""
end

resource 'PANl' 123 "ASF Reference File"
    i16be 0
    cstring "Writes an .asx file pointing at the clip."
    i16be 2
    i16be 5
    cstring "Server URL:"
    i16be 90 20 290 38 17 0
    cstring ""
    i16be 6
    cstring "Leave empty for a local file."
    i16be 0 42 290 58 1 0
    cstring ""
end

resource 'PANl' 124 "Clip Information"
    i16be 0
    cstring "Title, author and copyright of the clip."
    i16be 3
    i16be 5
    cstring "Title:"
    i16be 90 20 290 38 17 0
    cstring ""
    i16be 5
    cstring "Author:"
    i16be 90 42 290 60 17 0
    cstring ""
    i16be 5
    cstring "Copyright:"
    i16be 90 64 290 82 17 0
    cstring ""
end

resource 'PANl' 125 "Can't Save"
    i16be 0
    cstring "The player may not save the movie."
    i16be 0
end

resource 'PANl' 126 "Autoplay"
    i16be 0
    cstring "How the movie plays when it is opened."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3126 1
    cstring ""
end
