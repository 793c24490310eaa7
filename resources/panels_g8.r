# Advanced Settings, tab 8 (sound): panels 801-830 and the menus of their
# pop-ups. Words are big-endian: always-on, help, count, then per item: type,
# title, left top right bottom (from the panel's corner), two creation numbers (a
# pop-up's menu and style, a slider's range, a field's style), help. Pop-ups with
# menu 0 are filled by src/settings/ui/panels_g8.cpp.

resource 'MENU' 3831
    i16le 3831 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "MPEG rate"
    pstring "32.000"
    u8 0 0 0 0
    pstring "44.100"
    u8 0 0 0 0
    pstring "48.000"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3832
    i16le 3832 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "MP3 rate"
    pstring "8.000"
    u8 0 0 0 0
    pstring "11.025"
    u8 0 0 0 0
    pstring "12.000"
    u8 0 0 0 0
    pstring "16.000"
    u8 0 0 0 0
    pstring "22.050"
    u8 0 0 0 0
    pstring "24.000"
    u8 0 0 0 0
    pstring "32.000"
    u8 0 0 0 0
    pstring "44.100"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3806
    i16le 3806 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Stereo mode"
    pstring "Stereo"
    u8 0 0 0 0
    pstring "Joint stereo"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3807
    i16le 3807 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "QDesign preset"
    pstring "Music (high quality)"
    u8 0 0 0 0
    pstring "Music (balanced)"
    u8 0 0 0 0
    pstring "Music (small)"
    u8 0 0 0 0
    pstring "Speech"
    u8 0 0 0 0
    pstring "Speech (telephone)"
    u8 0 0 0 0
    pstring "Speech (radio)"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3808
    i16le 3808 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "PureVoice rate"
    pstring "Half rate"
    u8 0 0 0 0
    pstring "Full rate"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3820
    i16le 3820 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Volume"
    pstring "Adjust volume"
    u8 0 0 0 0
    pstring "Normalize"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3825
    i16le 3825 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Noise removal"
    pstring "Light"
    u8 0 0 0 0
    pstring "Medium"
    u8 0 0 0 0
    pstring "Heavy"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3826
    i16le 3826 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Dynamic range"
    pstring "Expand"
    u8 0 0 0 0
    pstring "Compress"
    u8 0 0 0 0
    pstring "Limit"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3827
    i16le 3827 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Noise gate"
    pstring "Light"
    u8 0 0 0 0
    pstring "Medium"
    u8 0 0 0 0
    pstring "Heavy"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3828
    i16le 3828 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Notch"
    pstring "60 Hz hum"
    u8 0 0 0 0
    pstring "60 Hz hum and harmonics"
    u8 0 0 0 0
    pstring "50 Hz hum"
    u8 0 0 0 0
    pstring "50 Hz hum and harmonics"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3829
    i16le 3829 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Reverb"
    pstring "Small room"
    u8 0 0 0 0
    pstring "Medium room"
    u8 0 0 0 0
    pstring "Large hall"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 801 "Audio"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 802 "Compressor"
    i16be 0
    cstring "The sound compressor of the output."
    i16be 2
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring "Chooses how the sound is compressed."
    i16be 6
    cstring ""
    i16be 0 44 290 60 1 0
    cstring ""
end

resource 'PANl' 803 "Sample Rate"
    i16be 0
    cstring "Samples per second of the output sound."
    i16be 6
    i16be 5
    cstring "Rate:"
    i16be 40 20 100 38 113 0
    cstring "Any rate in kHz."
    i16be 4
    cstring ""
    i16be 110 20 200 40 0 1
    cstring "The usual rates."
    i16be 6
    cstring "kHz"
    i16be 205 22 240 38 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 110 20 200 40 3831 1
    cstring "The rates of MPEG sound."
    i16be 4
    cstring ""
    i16be 110 20 200 40 0 1
    cstring "The rates the codec takes."
    i16be 4
    cstring ""
    i16be 110 20 200 40 3832 1
    cstring "The rates of MP3 sound."
end

resource 'PANl' 804 "Sample Size"
    i16be 0
    cstring "Bits of each sample."
    i16be 2
    i16be 2
    cstring "8 bit"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "16 bit"
    i16be 100 20 190 38 0 0
    cstring ""
end

resource 'PANl' 805 "Data Rate"
    i16be 0
    cstring "Bits per second of the compressed sound."
    i16be 2
    i16be 4
    cstring ""
    i16be 0 20 100 40 0 1
    cstring ""
    i16be 6
    cstring "kbits/sec"
    i16be 105 22 200 38 1 0
    cstring ""
end

resource 'PANl' 806 "Channels"
    i16be 0
    cstring "Mono or stereo sound."
    i16be 3
    i16be 2
    cstring "Mono"
    i16be 0 20 90 38 0 0
    cstring ""
    i16be 2
    cstring "Stereo"
    i16be 100 20 190 38 0 0
    cstring ""
    i16be 4
    cstring ""
    i16be 200 18 320 38 3806 1
    cstring "How the two channels are coded."
end

resource 'PANl' 807 "QDesign Music"
    i16be 0
    cstring "Options of the QDesign Music compressor."
    i16be 17
    i16be 4
    cstring ""
    i16be 0 20 80 40 0 1
    cstring "Bit rate of the compressed sound."
    i16be 6
    cstring "kbits/sec"
    i16be 85 22 180 38 1 0
    cstring ""
    i16be 6
    cstring "Preset:"
    i16be 0 46 60 62 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 60 44 260 64 3807 1
    cstring "Values for a kind of sound."
    i16be 6
    cstring "Tonal:"
    i16be 0 70 80 86 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 68 290 88 0 100
    cstring ""
    i16be 6
    cstring "Transients:"
    i16be 0 94 80 110 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 92 290 112 0 100
    cstring ""
    i16be 6
    cstring "Noise:"
    i16be 0 118 80 134 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 116 290 136 0 100
    cstring ""
    i16be 6
    cstring "Tonal:"
    i16be 0 46 80 62 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 44 290 64 0 100
    cstring ""
    i16be 6
    cstring "Noise:"
    i16be 0 70 80 86 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 68 290 88 0 100
    cstring ""
    i16be 6
    cstring "Encoding:"
    i16be 0 94 80 110 1 0
    cstring ""
    i16be 2
    cstring "Standard"
    i16be 80 92 170 110 0 0
    cstring ""
    i16be 2
    cstring "High quality"
    i16be 180 92 290 110 0 0
    cstring ""
end

resource 'PANl' 808 "PureVoice"
    i16be 0
    cstring "Options of the PureVoice compressor."
    i16be 2
    i16be 4
    cstring ""
    i16be 0 20 120 40 3808 1
    cstring "Full rate sounds better; half rate is smaller."
    i16be 3
    cstring "Variable rate"
    i16be 130 20 260 38 0 0
    cstring ""
end

resource 'PANl' 809 "MP3 Quality"
    i16be 0
    cstring "Encoding effort of the MP3 exporter."
    i16be 3
    i16be 7
    cstring ""
    i16be 40 20 250 40 0 9
    cstring "Higher values encode faster."
    i16be 6
    cstring "Best"
    i16be 0 22 38 38 1 0
    cstring ""
    i16be 6
    cstring "Fast"
    i16be 255 22 290 38 1 0
    cstring ""
end

resource 'PANl' 810 "Audio 10"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 811 "Audio 11"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 812 "Audience 1 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 1."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 813 "Audience 2 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 2."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 814 "Audience 3 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 3."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 815 "Audience 4 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 4."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 816 "Audience 5 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 5."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 817 "Audience 6 Codec"
    i16be 0
    cstring "The RealAudio codec of audience 6."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 290 40 0 1
    cstring ""
end

resource 'PANl' 818 "DV Locked Audio"
    i16be 0
    cstring "Locks the sound to the video clock of the DV stream."
    i16be 0
end

resource 'PANl' 819 "Compressor Options"
    i16be 0
    cstring "The sound compressor's own options."
    i16be 1
    i16be 1
    cstring "Options..."
    i16be 0 20 100 40 0 0
    cstring "Opens the compressor's options."
end

resource 'PANl' 820 "Volume"
    i16be 0
    cstring "Changes the loudness of the sound."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 140 40 3820 1
    cstring ""
    i16be 7
    cstring ""
    i16be 150 18 290 40 0 400
    cstring "Percent of the source's volume."
    i16be 7
    cstring ""
    i16be 150 18 290 40 0 100
    cstring "Percent of full scale of the loudest sample."
end

resource 'PANl' 821 "Audio 21"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 822 "Audio 22"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 823 "Low Pass"
    i16be 0
    cstring "Removes the sound above a frequency."
    i16be 3
    i16be 6
    cstring "Frequency:"
    i16be 0 22 70 38 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 75 20 135 38 113 0
    cstring "Highest frequency kept, in kHz."
    i16be 6
    cstring "kHz"
    i16be 140 22 180 38 1 0
    cstring ""
end

resource 'PANl' 824 "High Pass"
    i16be 0
    cstring "Removes the sound below a frequency."
    i16be 3
    i16be 6
    cstring "Frequency:"
    i16be 0 22 70 38 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 75 20 135 38 113 0
    cstring "Lowest frequency kept, in Hz."
    i16be 6
    cstring "Hz"
    i16be 140 22 180 38 1 0
    cstring ""
end

resource 'PANl' 825 "Noise Removal"
    i16be 0
    cstring "Removes steady background noise."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 140 40 3825 1
    cstring ""
    i16be 7
    cstring ""
    i16be 80 44 290 64 0 100
    cstring ""
    i16be 6
    cstring "Amount:"
    i16be 0 46 78 62 1 0
    cstring ""
end

resource 'PANl' 826 "Dynamic Range"
    i16be 0
    cstring "Evens out loud and quiet passages."
    i16be 7
    i16be 4
    cstring ""
    i16be 0 20 140 40 3826 1
    cstring ""
    i16be 7
    cstring ""
    i16be 80 44 290 64 0 100
    cstring ""
    i16be 6
    cstring "Minimum:"
    i16be 0 46 78 62 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 68 290 88 0 100
    cstring ""
    i16be 6
    cstring "Maximum:"
    i16be 0 70 78 86 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 92 290 112 0 100
    cstring ""
    i16be 6
    cstring "Level:"
    i16be 0 94 78 110 1 0
    cstring ""
end

resource 'PANl' 827 "Noise Gate"
    i16be 0
    cstring "Silences the sound while it stays quiet."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 140 40 3827 1
    cstring ""
    i16be 7
    cstring ""
    i16be 80 44 290 64 0 100
    cstring ""
    i16be 6
    cstring "Level:"
    i16be 0 46 78 62 1 0
    cstring ""
    i16be 12
    cstring ""
    i16be 80 68 290 88 0 50
    cstring ""
    i16be 6
    cstring "Time (s):"
    i16be 0 70 78 86 1 0
    cstring ""
end

resource 'PANl' 828 "Notch"
    i16be 0
    cstring "Removes a narrow band, such as mains hum."
    i16be 9
    i16be 4
    cstring ""
    i16be 0 20 200 40 3828 1
    cstring ""
    i16be 6
    cstring "Frequency:"
    i16be 0 46 78 62 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 80 44 140 62 113 0
    cstring "Centre of the notch, in Hz."
    i16be 6
    cstring "Hz"
    i16be 145 46 180 62 1 0
    cstring ""
    i16be 6
    cstring "Width:"
    i16be 0 70 78 86 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 80 68 140 86 113 0
    cstring "Width of the notch, in Hz."
    i16be 6
    cstring "Hz"
    i16be 145 70 180 86 1 0
    cstring ""
    i16be 6
    cstring "Harmonics:"
    i16be 0 94 78 110 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 80 92 140 110 113 0
    cstring "How many harmonics are notched too."
end

resource 'PANl' 829 "Reverb"
    i16be 0
    cstring "Adds the echo of a room."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 140 40 3829 1
    cstring ""
    i16be 7
    cstring ""
    i16be 80 44 290 64 0 100
    cstring ""
    i16be 6
    cstring "Decay:"
    i16be 0 46 78 62 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 80 68 290 88 0 100
    cstring ""
    i16be 6
    cstring "Mix:"
    i16be 0 70 78 86 1 0
    cstring ""
end

resource 'PANl' 830 "Data Rates"
    i16be 1
    cstring ""
    i16be 1
    i16be 6
    cstring ""
    i16be 0 20 290 36 1 0
    cstring ""
end
