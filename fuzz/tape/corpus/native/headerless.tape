plain text is raw one-bit samples
plain text is raw one-bit samples
plain text is raw one-bit samples
