# The format back ends.

# Sound compression
resource 'ERRs' 2104: "Unable to resume the audio compression."
resource 'ERRs' 2108: "Unable to set up the compressed sound."

# Companion files (web page, reference and metafiles)
resource 'ERRs' 9015: "Cannot create the reference file."
resource 'ERRs' 9016: "Cannot open the reference file."
resource 'ERRs' 9017: "Cannot write the reference file."

# The progress window of a movie flattened in place: bounds (top, left, bottom,
# right), procID, visible, close box, refCon, title.
resource 'WIND' 21000
    i16be 120 120 176 340
    i16be 4
    u16be 1
    u16be 0
    i32be 0
    pstring "Flattening"
end
