# The batch and the processing engine.

# Process window
resource 'ERRs' 1301: "Cannot open or create the batch file."
resource 'MSGs' 2001: "The batch is full: it holds 2000 items, the most it can hold."

# One step of processing
resource 'ERRs' 2106: "Error while filtering the audio."
resource 'ERRs' 2107: "Error while compressing the audio."
resource 'ERRs' 2201: "Unable to read the source frame."
resource 'ERRs' 2211: "Error while filtering the video frame."
resource 'ERRs' 2212: "Error while writing the video frame."
resource 'ERRs' 2213: "Unable to read the source frame."
resource 'ERRs' 2217: "Error while compressing the video frame."

# The batch and its file
resource 'ERRs' 2502: "Cannot remember the destination folder."
resource 'ERRs' 2503: "Not enough memory for the batch list."
resource 'ERRs' 2504: "Not enough memory to add more items to the batch."
resource 'ERRs' 2505: "Cannot open the source of this batch item."
resource 'ERRs' 2506: "Cannot create the log file."
resource 'ERRs' 2507: "Cannot open the log file for writing."
resource 'ERRs' 2508: "Cannot close the batch log."
resource 'ERRs' 2509: "Cannot save the batch list."
resource 'ERRs' 2510: "Cannot copy the batch log into the log file."
resource 'ERRs' 2511: "A file of that name already exists and could not be replaced."
resource 'ERRs' 2512: "Cannot store the destination folder in the batch file."
resource 'ERRs' 2513: "Cannot add %s to the batch."
resource 'ERRs' 2514: "Cannot find the source file %s of the batch item %s."
resource 'ERRs' 2515: "Cannot find the output file %s of the batch item %s."

# Buttons of the Process window: title, then help text
resource 'TXTs' 1900
    "Start"
    "Starts compressing the items of the batch."
end
resource 'TXTs' 1901
    "Stop"
    "Stops compressing the batch."
end

# Process window: the pop-ups below the list (the first word of the chosen item
# is shown), the priority pop-up, the status line's picture and the item icons.
resource 'MENU' 12000
    i16le 12000 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Method"
    pstring "Advanced Settings"
    u8 0 0 0 0
    pstring "Settings Wizard"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 12001
    i16le 12001 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Layout"
    pstring "List view"
    u8 0 0 0 0
    pstring "Icons view"
    u8 0 0 0 0
    u8 0
end
resource 'MENU' 12002
    i16le 12002 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Priority"
    pstring "1"
    u8 0 0 0 0
    pstring "2"
    u8 0 0 0 0
    pstring "3"
    u8 0 0 0 0
    pstring "4"
    u8 0 0 0 0
    pstring "5"
    u8 0 0 0 0
    pstring "6"
    u8 0 0 0 0
    pstring "7"
    u8 0 0 0 0
    pstring "8"
    u8 0 0 0 0
    pstring "9"
    u8 0 0 0 0
    pstring "10"
    u8 0 0 0 0
    u8 0
end
resource 'PICT' 10001 "Status": pict "pictures/status.png"
resource 'PICT' 8102 "AIFF sound": pict "pictures/item_aiff.png"
resource 'PICT' 8103 "Movie without picture": pict "pictures/item_nopicture.png"
resource 'PICT' 8104 "Other file": pict "pictures/item_other.png"
