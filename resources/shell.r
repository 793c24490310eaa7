# The shell: start-up checks, preferences, the configuration report, the
# Advanced Settings tabs and the messages of the settings and wizard windows.
# Error texts ('ERRs') and messages ('MSGs') are zero-terminated; an 'ERRs' text
# may hold up to two %s, filled from the error context where the caller sets one.

# Start-up checks
resource 'ERRs' 1004: "Brixel requires QuickTime 3.0 or later. Please install a newer version of QuickTime."
resource 'ERRs' 1009: "Brixel cannot run from read-only media. Please copy it to a hard disk and start it from there."

# The configuration report ("System Config Info.txt")
resource 'ERRs' 1401: "A file named \"System Config Info.txt\" already exists and could not be replaced."
resource 'ERRs' 1402: "Cannot create the system configuration report."
resource 'ERRs' 1403: "Cannot open the system configuration report for writing."
resource 'ERRs' 1404: "Cannot write the system configuration report."

# Preferences
resource 'ERRs' 3001: "Cannot write the preferences file."
resource 'ERRs' 3002: "Cannot read the preferences file."
resource 'ERRs' 3003: "The preferences file was written by a newer version of Brixel. Please remove it or use the newer version."

# Hint after the third Add to Batch
resource 'MSGs' 1011
    "Tip: you can also add files to the batch by dragging them from the desktop "
    "or a folder window onto the Process window."
end

# Renaming a setting
resource 'MSGs' 1402: "A setting of that name already exists. Please choose another name."
resource 'MSGs' 1403: "A setting name must begin with a letter or a digit."
resource 'MSGs' 1404: "A setting name may be at most 26 characters long."
resource 'MSGs' 1405: "A setting name may not contain a colon (:) or a backslash (\\)."

# Settings Wizard
resource 'MSGs' 9011
    "The Settings Wizard cannot find its sample movies. The wizard still works, "
    "but it cannot show samples of the results."
end

# Names of the Advanced Settings tabs, one per panel group
resource 'STR#' 3000 "Tab names"
    "Output"
    "Tracks"
    "Image"
    "Adjust"
    "Video"
    "Sorenson"
    "Stream 2"
    "Audio"
    "Fades/Link"
    "Alternates"
    "Summary"
end

# Buttons of the Advanced Settings window: title, then help text
resource 'TXTs' 1500
    "New"
    "Makes a new setting from the default values."
end
resource 'TXTs' 1501
    "Save"
    "Saves the changes to the current setting."
end
resource 'TXTs' 1502
    "Save As"
    "Saves the current setting under a new name."
end
resource 'TXTs' 1503
    "Rename"
    "Gives the selected setting a new name."
end
resource 'TXTs' 1504
    "Revert"
    "Discards the changes made since the setting was last saved."
end
resource 'TXTs' 1505
    "Delete"
    "Deletes the selected setting."
end
resource 'TXTs' 1506
    "OK"
    "Applies the checked settings to the selected batch items and closes the window."
end
resource 'TXTs' 1507
    "Alternates..."
    "Sets up alternate movies for different connection speeds."
end

# Buttons and controls of the Settings Wizard
resource 'TXTs' 1700
    "Cancel"
    "Closes the wizard without making a setting."
end
resource 'TXTs' 1701
    "Back"
    "Goes back to the previous question."
end
resource 'TXTs' 1702
    "Continue"
    "Goes on to the next question."
end
resource 'TXTs' 1704
    "Open..."
    "Opens the source movie the setting is made for."
end
resource 'TXTs' 1705
    "Existing..."
    "Skips the wizard and chooses among the settings you already have."
end
resource 'TXTs' 1706
    "Save As..."
    "Saves the setting the wizard made under a name of your choice."
end
resource 'TXTs' 1707
    "Quality"
    "Higher quality makes larger files."
end
resource 'TXTs' 1708
    "Colors"
    "The number of colors in the palette of the image."
end
resource 'TXTs' 1709
    "Size"
    "The size of the image, in percent of the source."
end
resource 'TXTs' 1710
    "Stills"
    "How many still images to make."
end
resource 'TXTs' 1720
    "Video codec"
    "The compressor of the video track."
end
resource 'TXTs' 1721
    "Width"
    "The width of the output image, in pixels."
end
resource 'TXTs' 1722
    "Height"
    "The height of the output image, in pixels."
end
resource 'TXTs' 1723
    "Frame rate"
    "Frames per second of the output."
end
resource 'TXTs' 1724
    "Data rate"
    "The data rate of the whole output, in KBytes per second."
end
resource 'TXTs' 1726
    "Audio codec"
    "The compressor of the sound track."
end
resource 'TXTs' 1727
    "Rate"
    "The sample rate of the sound, in kHz."
end
resource 'TXTs' 1728
    "Channels"
    "Mono or stereo sound."
end
resource 'TXTs' 1729
    "Bits"
    "8-bit or 16-bit sound."
end

# Patterns of the marching crop marquee: diagonal stripes, each a row further on
resource 'PAT#' 140 "Marquee"
    u16le 8
    hex F0783C1E0F87C3E1
    hex 783C1E0F87C3E1F0
    hex 3C1E0F87C3E1F078
    hex 1E0F87C3E1F0783C
    hex 0F87C3E1F0783C1E
    hex 87C3E1F0783C1E0F
    hex C3E1F0783C1E0F87
    hex E1F0783C1E0F87C3
end

# The splash, the About picture and the credits that scroll in it.
resource 'PICT' 1000 "Splash": pict "pictures/splash.png"
resource 'PICT' 1001 "About": pict "pictures/about.png"
resource 'PICT' 1002 "Credits": pict "pictures/credits.png"
