# The Dynamic Preview window: the titles and help of its controls, and the note
# shown when there is nothing to preview.
resource 'TXTs' 1600
    ""
    "Moves the line between the before image (left) and the after image (right)."
end
resource 'TXTs' 1601
    "Filtered"
    "The left side shows the frame after the filters."
end
resource 'TXTs' 1602
    "Compressed"
    "The left side shows the frame compressed with the setting's codec."
end
resource 'TXTs' 1603
    "Filtered"
    "The right side shows the frame after the filters."
end
resource 'TXTs' 1604
    "Compressed"
    "The right side shows the frame compressed with the setting's codec."
end
resource 'TXTs' 1605
    "Update (Cmd-D)"
    "Makes the preview again with the current setting."
end
resource 'MSGs' 5150
    "There is nothing to preview: the source has no video, or the setting makes no video."
end
