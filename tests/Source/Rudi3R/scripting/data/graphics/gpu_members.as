// The device-loss members every texture kind shares, read through each kind's own handle type (they belong to the
// texture's second base), for check_graphics_textures.py through the graphics test build of script_runner, whose
// LoseTextureData resets the texture's device state so that its data reads as lost.

String Lost(Texture@ texture, bool lostBefore)
{
    String before = lostBefore ? "true" : "false";
    LoseTextureData(texture);
    return before;
}

Array<String>@ t_gpu_members()
{
    Array<String> rows;
    Texture@ base = Texture();
    String before = Lost(base, base.dataLost);
    bool lost = base.dataLost;
    base.ClearDataLost();
    rows.Push("Texture=" + before + "," + lost + "," + base.dataLost);

    Texture2D@ flat = Texture2D();
    before = Lost(flat, flat.dataLost);
    lost = flat.dataLost;
    flat.ClearDataLost();
    rows.Push("Texture2D=" + before + "," + lost + "," + flat.dataLost);

    Texture2DArray@ layers = Texture2DArray();
    before = Lost(layers, layers.dataLost);
    lost = layers.dataLost;
    layers.ClearDataLost();
    rows.Push("Texture2DArray=" + before + "," + lost + "," + layers.dataLost);

    Texture3D@ volume = Texture3D();
    before = Lost(volume, volume.dataLost);
    lost = volume.dataLost;
    volume.ClearDataLost();
    rows.Push("Texture3D=" + before + "," + lost + "," + volume.dataLost);

    TextureCube@ cube = TextureCube();
    before = Lost(cube, cube.dataLost);
    lost = cube.dataLost;
    cube.ClearDataLost();
    rows.Push("TextureCube=" + before + "," + lost + "," + cube.dataLost);
    return rows;
}
