return { text = "v3" }
