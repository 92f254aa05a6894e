Zed Zebulon,44,9
