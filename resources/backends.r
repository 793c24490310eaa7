# The format back ends.

# Sound compression
resource 'ERRs' 2104: "Unable to resume the audio compression."
resource 'ERRs' 2108: "Unable to set up the compressed sound."

# Companion files (web page, reference and metafiles)
resource 'ERRs' 9015: "Cannot create the reference file."
resource 'ERRs' 9016: "Cannot open the reference file."
resource 'ERRs' 9017: "Cannot write the reference file."
