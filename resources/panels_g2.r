# Advanced Settings, tab 2 (tracks): panels 201-215. QuickTime track panels have
# Copy as item 1 and Process as item 2; the AVI and ASF panels the other way round.

resource 'PANl' 201 "Flatten Only; No Processing"
    i16be 0
    cstring "Copies the movie as it is, flattened."
    i16be 0
end

resource 'PANl' 202 "Video Tracks"
    i16be 0
    cstring "What happens to the video tracks."
    i16be 4
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
    i16be 3
    cstring "Display in high quality"
    i16be 100 40 290 58 0 0
    cstring ""
end

resource 'PANl' 203 "Sound Tracks"
    i16be 0
    cstring "What happens to the sound tracks."
    i16be 3
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
end

resource 'PANl' 204 "Text Tracks"
    i16be 0
    cstring "What happens to the text tracks."
    i16be 4
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
    i16be 3
    cstring "Make chapter list"
    i16be 100 40 290 58 0 0
    cstring ""
end

resource 'PANl' 205 "Sprite Tracks"
    i16be 0
    cstring "What happens to the sprite tracks."
    i16be 3
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
end

resource 'PANl' 206 "3D Tracks"
    i16be 0
    cstring "What happens to the 3D tracks."
    i16be 3
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
end

resource 'PANl' 207 "Music Tracks"
    i16be 0
    cstring "Music tracks can only be copied."
    i16be 3
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
end

resource 'PANl' 208 "MPEG Tracks"
    i16be 0
    cstring "What happens to the MPEG tracks."
    i16be 3
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
end

resource 'PANl' 209 "Timecode Tracks"
    i16be 0
    cstring "Timecode tracks are copied."
    i16be 2
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 100 20 200 38 0 0
    cstring ""
end

resource 'PANl' 210 "Other Tracks (1)"
    i16be 0
    cstring "Tracks of a media type you name."
    i16be 4
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
    i16be 5
    cstring "Media type:"
    i16be 170 40 220 58 17 0
    cstring "Four characters, such as 'vide'."
end

resource 'PANl' 211 "Other Tracks (2)"
    i16be 0
    cstring "Tracks of a second media type you name."
    i16be 4
    i16be 2
    cstring "Copy"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Process"
    i16be 100 20 200 38 0 0
    cstring ""
    i16be 3
    cstring "Preload"
    i16be 0 40 90 58 0 0
    cstring ""
    i16be 5
    cstring "Media type:"
    i16be 170 40 220 58 17 0
    cstring "Four characters, such as 'vide'."
end

resource 'PANl' 212 "AVI Video"
    i16be 0
    cstring "Process or copy the video stream."
    i16be 2
    i16be 2
    cstring "Process"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Copy"
    i16be 100 20 200 38 0 0
    cstring ""
end

resource 'PANl' 213 "ASF Video"
    i16be 0
    cstring "Process or copy the first video stream."
    i16be 2
    i16be 2
    cstring "Process"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Copy"
    i16be 100 20 200 38 0 0
    cstring ""
end

resource 'PANl' 214 "ASF Second Video Stream"
    i16be 0
    cstring "A second video stream for faster connections."
    i16be 2
    i16be 2
    cstring "Process"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Copy"
    i16be 100 20 200 38 0 0
    cstring ""
end

resource 'PANl' 215 "AVI and ASF Sound"
    i16be 0
    cstring "Process or copy the sound."
    i16be 2
    i16be 2
    cstring "Process"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Copy"
    i16be 100 20 200 38 0 0
    cstring ""
end
