// Placeholder until the first common source exists.
