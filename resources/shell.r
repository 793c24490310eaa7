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
