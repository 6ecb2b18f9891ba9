return { text = "v1" }
