# The Settings Wizard: help texts of its pages, their choices ('IntV': u16 kind,
# u16 count, then per choice a title, a description and u16 whose low byte is the
# initial state, all big-endian), the material menu and the summary page's menus.

resource 'TEXT' 11001
    "Welcome\rThe wizard asks a few questions about your movie and how it will be seen, then makes a setting for it. Open the movie to begin."
end
resource 'TEXT' 11002
    "Purpose\rWhat will the movie be used for? Choose one answer."
end
resource 'TEXT' 11003
    "Priorities\rWhat matters most? Choose the answers that apply."
end
resource 'TEXT' 11004
    "Format\rWhich format should the movie have? Choose one answer."
end
resource 'TEXT' 11005
    "Connection\rHow fast is your audience's connection? Choose one answer."
end
resource 'TEXT' 11006
    "Waiting\rHow long may the audience wait? Choose one answer."
end
resource 'TEXT' 11008
    "Sound\rHow should the sound be compressed? Choose one answer."
end
resource 'TEXT' 11009
    "Codec\rEach sample shows your kind of material compressed with another compressor at your data rate. Click the one you like best."
end
resource 'TEXT' 11010
    "Frame size\rEach sample shows another frame size at your data rate. A smaller frame leaves more data for each picture."
end
resource 'TEXT' 11011
    "Quality\rEach sample shows another picture quality. Higher quality leaves fewer frames a second."
end
resource 'TEXT' 11012
    "Frame rate\rEach sample shows another frame rate. More frames make smoother motion with less sharp pictures."
end
resource 'TEXT' 11013
    "Disc drive\rHow fast is the disc drive? Choose one answer."
end
resource 'TEXT' 11014
    "File\rWhich file should be made? Choose one answer."
end
resource 'TEXT' 11015
    "Streams\rOne file for several connections? Choose one answer."
end
resource 'TEXT' 11016
    "Audiences\rWhich connections should the file serve? Choose the answers that apply."
end
resource 'TEXT' 11017
    "Delivery\rHow will the movie be delivered? Choose one answer."
end
resource 'TEXT' 11018
    "Speeds\rWhich connection speeds? Choose the answers that apply."
end
resource 'TEXT' 11019
    "Sound\rWhat is the sound like? Choose the answers that apply."
end
resource 'TEXT' 11020
    "Motion\rHow much does the picture move? Choose one answer."
end
resource 'TEXT' 11021
    "Balance\rHow should the movie be balanced? Choose the answers that apply."
end
resource 'TEXT' 11022
    "Options\rAny finishing touches? Choose the answers that apply."
end
resource 'TEXT' 11023
    "Image\rWhat kind of image? Choose the answers that apply."
end
resource 'TEXT' 11024
    "Size and quality\rSet the size of the image and its quality or number of colours. The preview shows the result and what it weighs."
end
resource 'TEXT' 11026
    "Streams\rHow should the Windows Media file be made? Choose the answers that apply."
end
resource 'TEXT' 11027
    "Speeds\rWhich connection speeds? Choose the answers that apply."
end
resource 'TEXT' 11028
    "Sound\rWhat is the sound like? Choose the answers that apply."
end
resource 'TEXT' 11029
    "Motion\rHow much does the picture move? Choose one answer."
end
resource 'TEXT' 11030
    "Summary\rThese are the settings the wizard made. You may change any of them before you apply them."
end
resource 'TEXT' 11031
    "Existing settings\rCheck the settings to apply to the selected batch items, then click Continue."
end

resource 'IntV' 11002
    u16be 1 5
    cstring "CD-ROM or DVD"
    cstring "The movie plays from a disc in a computer."
    u16be 1
    cstring "The Web"
    cstring "The movie is played from a web page or a streaming server."
    u16be 0
    cstring "Kiosk or presentation"
    cstring "The movie plays from a hard disk at full quality."
    u16be 0
    cstring "Multimedia title"
    cstring "The movie is part of a program that plays from a hard disk."
    u16be 0
    cstring "Editing on DV equipment"
    cstring "The movie is written as a DV stream for video editing."
    u16be 0
end
resource 'IntV' 11003
    u16be 2 3
    cstring "Best picture"
    cstring "Uses the newest compressor for the best picture at this data rate."
    u16be 1
    cstring "Older computers"
    cstring "Keeps frame rate and sound modest so that older computers keep up."
    u16be 1
    cstring "The slowest computers"
    cstring "Plays on the slowest computers: a small data rate and 15 frames per second."
    u16be 0
end
resource 'IntV' 11004
    u16be 1 3
    cstring "QuickTime movie"
    cstring "Plays in the QuickTime player and in web browsers with the QuickTime plug-in."
    u16be 1
    cstring "RealMedia"
    cstring "Streams from a RealMedia server. Needs the RealMedia encoder."
    u16be 0
    cstring "Windows Media"
    cstring "Plays in the Windows Media player."
    u16be 0
end
resource 'IntV' 11005
    u16be 1 5
    cstring "28.8K modem"
    cstring "20 kbits per second."
    u16be 1
    cstring "56K modem"
    cstring "30 kbits per second."
    u16be 0
    cstring "Dual ISDN"
    cstring "80 kbits per second."
    u16be 0
    cstring "DSL or cable modem"
    cstring "160 kbits per second."
    u16be 0
    cstring "Local network"
    cstring "320 kbits per second."
    u16be 0
end
resource 'IntV' 11006
    u16be 1 3
    cstring "Play at once"
    cstring "The movie plays as it arrives."
    u16be 1
    cstring "A short wait"
    cstring "Twice the data rate: the movie plays after some of it has arrived."
    u16be 0
    cstring "Download first"
    cstring "Four times the data rate: the movie plays once most of it has arrived."
    u16be 0
end
resource 'IntV' 11008
    u16be 1 7
    cstring "No sound"
    cstring "The movie is made without its sound."
    u16be 0
    cstring "Speech, half rate"
    cstring "PureVoice at 8 kHz, half rate: the smallest sound for speech."
    u16be 0
    cstring "Music, 8 kHz"
    cstring "QDesign Music at 8 kHz."
    u16be 0
    cstring "Speech, full rate"
    cstring "PureVoice at 8 kHz, full rate."
    u16be 0
    cstring "Music, 11 kHz"
    cstring "QDesign Music at 11 kHz."
    u16be 0
    cstring "Music, 22 kHz"
    cstring "QDesign Music at 22 kHz."
    u16be 0
    cstring "Music, 44 kHz"
    cstring "QDesign Music at 44 kHz: the best sound."
    u16be 0
end
resource 'IntV' 11013
    u16be 1 4
    cstring "Single-speed (1X)"
    cstring "About 150 KBytes per second."
    u16be 0
    cstring "Double-speed (2X)"
    cstring "About 300 KBytes per second."
    u16be 1
    cstring "Quad-speed (4X)"
    cstring "About 600 KBytes per second."
    u16be 0
    cstring "Faster drive or hard disk"
    cstring "A drive of 8X and faster, or a hard disk."
    u16be 0
end
resource 'IntV' 11014
    u16be 1 3
    cstring "QuickTime movie"
    cstring "Plays in QuickTime on Windows and Macintosh computers."
    u16be 1
    cstring "MPEG-1 file"
    cstring "Plays in most players; needs a 2X drive or faster."
    u16be 0
    cstring "AVI file"
    cstring "A Video for Windows file compressed with Cinepak."
    u16be 0
end
resource 'IntV' 11015
    u16be 1 2
    cstring "SureStream"
    cstring "One file for several connection speeds: the server sends what each can take."
    u16be 1
    cstring "A single connection speed"
    cstring "A file for one connection speed."
    u16be 0
end
resource 'IntV' 11016
    u16be 2 5
    cstring "28.8K modem"
    cstring "20 kbits per second."
    u16be 1
    cstring "56K modem"
    cstring "30 kbits per second."
    u16be 1
    cstring "Dual ISDN"
    cstring "80 kbits per second."
    u16be 0
    cstring "DSL or cable modem"
    cstring "160 kbits per second."
    u16be 0
    cstring "Local network"
    cstring "320 kbits per second."
    u16be 0
end
resource 'IntV' 11017
    u16be 1 3
    cstring "Streaming server"
    cstring "Plays as it arrives over a streaming server."
    u16be 0
    cstring "Web server, play while downloading"
    cstring "Plays as soon as enough of it has arrived."
    u16be 1
    cstring "Web server, download first"
    cstring "Three times the data rate: it plays once it has arrived."
    u16be 0
end
resource 'IntV' 11018
    u16be 2 5
    cstring "28.8K modem"
    cstring "2.5 KBytes per second."
    u16be 0
    cstring "56K modem"
    cstring "5 KBytes per second."
    u16be 1
    cstring "ISDN"
    cstring "12 KBytes per second."
    u16be 0
    cstring "DSL, cable or T1"
    cstring "20 KBytes per second, or three times that with the 28.8K modem."
    u16be 0
    cstring "A QuickTime 3 alternate"
    cstring "An extra movie for viewers with QuickTime 3."
    u16be 0
end
resource 'IntV' 11019
    u16be 2 7
    cstring "No sound"
    cstring "The movie is made without its sound."
    u16be 0
    cstring "More room for sound"
    cstring "Gives the sound a larger part of the data rate."
    u16be 0
    cstring "Less room for sound"
    cstring "Gives the sound a smaller part of the data rate."
    u16be 0
    cstring "Normal"
    cstring "The sound takes its usual part of the data rate."
    u16be 1
    cstring "Speech"
    cstring "Mostly voices."
    u16be 0
    cstring "Music"
    cstring "Mostly music."
    u16be 0
    cstring "Music and speech"
    cstring "Both."
    u16be 1
end
resource 'IntV' 11020
    u16be 1 5
    cstring "Little motion"
    cstring "A speaker in front of a still background."
    u16be 0
    cstring "Lots of motion"
    cstring "Sports, action and camera moves."
    u16be 0
    cstring "Sharper pictures"
    cstring "Fewer frames a second, each of them sharper."
    u16be 0
    cstring "Slide show"
    cstring "A few frames a second at most."
    u16be 0
    cstring "Some motion"
    cstring "The usual amount of motion."
    u16be 1
end
resource 'IntV' 11021
    u16be 2 8
    cstring "More room for sound"
    cstring "Gives the sound a larger part of the data rate."
    u16be 0
    cstring "Less room for sound"
    cstring "Gives the sound a smaller part of the data rate."
    u16be 0
    cstring "Normal sound"
    cstring "The sound takes its usual part of the data rate."
    u16be 1
    cstring "Full frame rate"
    cstring "As many frames a second as the disc allows."
    u16be 0
    cstring "Fewer frames"
    cstring "Fewer frames a second, each of them sharper."
    u16be 0
    cstring "Balanced"
    cstring "The usual frame rate."
    u16be 1
    cstring "Faster processing"
    cstring "No noise reduction and a quicker scaler."
    u16be 0
    cstring "Best processing"
    cstring "The best scaler for the frame size."
    u16be 1
end
resource 'IntV' 11022
    u16be 2 9
    cstring "Fade the sound in and out"
    cstring "One second at the start and at the end."
    u16be 0
    cstring "Normalize the sound"
    cstring "Raises the sound to a full level."
    u16be 0
    cstring "Clean up the sound"
    cstring "Removes low rumble and hiss."
    u16be 0
    cstring "Fade from and to white"
    cstring "One second at the start and at the end."
    u16be 0
    cstring "Fade from and to black"
    cstring "One second at the start and at the end."
    u16be 0
    cstring "Fade from and to grey"
    cstring "One second at the start and at the end."
    u16be 0
    cstring "Show the controller"
    cstring "The web page shows the movie with its controller."
    u16be 1
    cstring "Play automatically"
    cstring "The movie starts as soon as it can."
    u16be 0
    cstring "Loop"
    cstring "The movie plays again from the start when it ends."
    u16be 0
end
resource 'IntV' 11023
    u16be 2 4
    cstring "JPEG"
    cstring "A photograph-like image."
    u16be 1
    cstring "GIF"
    cstring "An image with few colours."
    u16be 0
    cstring "A single frame"
    cstring "The image is the frame at the current time."
    u16be 1
    cstring "An enhanced still"
    cstring "Several frames averaged into one cleaner image."
    u16be 0
end
resource 'IntV' 11026
    u16be 2 3
    cstring "Two video streams"
    cstring "A slow and a fast video stream, for several connection speeds."
    u16be 0
    cstring "One video stream"
    cstring "One stream for every connection."
    u16be 1
    cstring "Higher quality"
    cstring "Twice the data rate."
    u16be 0
end
resource 'IntV' 11027
    u16be 2 5
    cstring "28.8K modem"
    cstring "2.5 KBytes per second."
    u16be 0
    cstring "56K modem"
    cstring "5 KBytes per second."
    u16be 1
    cstring "ISDN"
    cstring "12 KBytes per second."
    u16be 0
    cstring "DSL or cable"
    cstring "20 KBytes per second."
    u16be 0
    cstring "Local network"
    cstring "40 KBytes per second."
    u16be 0
end
resource 'IntV' 11028
    u16be 2 7
    cstring "No sound"
    cstring "The movie is made without its sound."
    u16be 0
    cstring "More room for sound"
    cstring "Gives the sound a larger part of the data rate."
    u16be 0
    cstring "Less room for sound"
    cstring "Gives the sound a smaller part of the data rate."
    u16be 0
    cstring "Normal"
    cstring "The sound takes its usual part of the data rate."
    u16be 1
    cstring "Speech"
    cstring "Mostly voices."
    u16be 0
    cstring "Music"
    cstring "Mostly music."
    u16be 0
    cstring "Music and speech"
    cstring "Both."
    u16be 1
end
resource 'IntV' 11029
    u16be 1 4
    cstring "Little motion"
    cstring "A speaker in front of a still background."
    u16be 0
    cstring "Lots of motion"
    cstring "Sports, action and camera moves."
    u16be 0
    cstring "Some motion"
    cstring "The usual amount of motion."
    u16be 1
    cstring "Slide show"
    cstring "A few frames a second at most."
    u16be 0
end

resource 'MENU' 11000
    i16le 11000 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Material"
    pstring "Talking"
    u8 0 0 0 0
    pstring "Action"
    u8 0 0 0 0
    pstring "Animation"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 11100
    i16le 11100 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Video codec"
    pstring "None"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 11102
    i16le 11102 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Audio codec"
    pstring "None"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 11103
    i16le 11103 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Sample rate"
    pstring "8.000"
    u8 0 0 0 0
    pstring "11.025"
    u8 0 0 0 0
    pstring "16.000"
    u8 0 0 0 0
    pstring "22.050"
    u8 0 0 0 0
    pstring "32.000"
    u8 0 0 0 0
    pstring "44.100"
    u8 0 0 0 0
    pstring "48.000"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 11104
    i16le 11104 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Channels"
    pstring "Mono"
    u8 0 0 0 0
    pstring "Stereo"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 11105
    i16le 11105 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Bits"
    pstring "8 bits"
    u8 0 0 0 0
    pstring "16 bits"
    u8 0 0 0 0
    u8 0
end
