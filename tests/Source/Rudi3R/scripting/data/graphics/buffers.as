// Vertex and index buffers, element layouts and geometries through scripts, one group per function, each returning
// "key=value" rows that check_buffers.py predicts (bytes as decimal lists, judged against struct.pack).

String Bytes(VectorBuffer& buffer)
{
    String text = "";
    for (uint i = 0; i < buffer.size; ++i)
        text += (i > 0 ? "," : "") + buffer[i];
    return text;
}

String Element(const VertexElement&in e)
{
    return int(e.type) + "," + int(e.semantic) + "," + e.index + "," + e.perInstance + "," + e.offset;
}

VertexElement[]@ Layout()
{
    VertexElement[] elements = {VertexElement(TYPE_VECTOR3, SEM_POSITION), VertexElement(TYPE_UBYTE4_NORM, SEM_COLOR),
        VertexElement(TYPE_VECTOR2, SEM_TEXCOORD, 1), VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, 4, true)};
    return elements;
}

/// Three vertices of the layout above: position (i, 2i, 3i), colour 0x11223344 + i, texture coordinate (i/4, 1 - i/4),
/// instance data (i, -i, 0.5, 8).
VectorBuffer Vertices(uint count)
{
    VectorBuffer data;
    for (uint i = 0; i < count; ++i)
    {
        data.WriteVector3(Vector3(i, 2 * i, 3 * i));
        data.WriteUInt(0x11223344 + i);
        data.WriteVector2(Vector2(i / 4.0f, 1.0f - i / 4.0f));
        data.WriteVector4(Vector4(i, -1.0f * i, 0.5f, 8.0f));
    }
    return data;
}

String[]@ t_elements()
{
    String[] rows;
    VertexElement plain;
    rows.Push("default=" + Element(plain));
    rows.Push("params=" + Element(VertexElement(TYPE_UBYTE4, SEM_BLENDINDICES)));
    rows.Push("paramsAll=" + Element(VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, 6, true)));
    VertexElement copy(VertexElement(TYPE_FLOAT, SEM_OBJECTINDEX, 2));
    rows.Push("copy=" + Element(copy));
    plain = copy;
    rows.Push("assigned=" + Element(plain));
    rows.Push("masks=" + MASK_NONE + "," + MASK_POSITION + "," + MASK_NORMAL + "," + MASK_COLOR + "," + MASK_TEXCOORD1
        + "," + MASK_TEXCOORD2 + "," + MASK_CUBETEXCOORD1 + "," + MASK_CUBETEXCOORD2 + "," + MASK_TANGENT + ","
        + MASK_BLENDWEIGHTS + "," + MASK_BLENDINDICES + "," + MASK_INSTANCEMATRIX1 + "," + MASK_INSTANCEMATRIX2 + ","
        + MASK_INSTANCEMATRIX3 + "," + MASK_OBJECTINDEX);
    rows.Push("primitives=" + int(TRIANGLE_LIST) + "," + int(LINE_LIST) + "," + int(POINT_LIST) + ","
        + int(TRIANGLE_STRIP) + "," + int(LINE_STRIP) + "," + int(TRIANGLE_FAN));
    return rows;
}

String[]@ t_vertex_layout()
{
    String[] rows;
    VertexBuffer buffer;
    buffer.SetSize(3, Layout());
    VertexElement[]@ elements = buffer.elements;
    for (uint i = 0; i < elements.length; ++i)
        rows.Push("element" + i + "=" + Element(elements[i]));
    rows.Push("sizes=" + buffer.vertexCount + "," + buffer.vertexSize + "," + buffer.elementMask + "," + buffer.dynamic);
    rows.Push("has=" + buffer.HasElement(SEM_COLOR) + "," + buffer.HasElement(SEM_TEXCOORD, 1) + ","
        + buffer.HasElement(SEM_TEXCOORD) + "," + buffer.HasElement(TYPE_VECTOR2, SEM_TEXCOORD, 1) + ","
        + buffer.HasElement(TYPE_VECTOR3, SEM_TEXCOORD, 1));
    rows.Push("offsets=" + buffer.GetElementOffset(SEM_TEXCOORD, 1) + "," + buffer.GetElementOffset(SEM_TEXCOORD, 4)
        + "," + buffer.GetElementOffset(TYPE_UBYTE4_NORM, SEM_COLOR));
    VertexBuffer masked;
    masked.SetSize(2, MASK_POSITION | MASK_NORMAL | MASK_TEXCOORD1, true);
    @elements = masked.elements;
    String layout = "";
    for (uint i = 0; i < elements.length; ++i)
        layout += (i > 0 ? ";" : "") + Element(elements[i]);
    rows.Push("masked=" + layout + "|" + masked.vertexSize + "," + masked.elementMask + "," + masked.dynamic);
    VertexBuffer none;
    none.SetSize(0, null);
    rows.Push("nullLayout=" + none.elements.length + "," + none.vertexSize);
    return rows;
}

String[]@ t_vertex_data()
{
    String[] rows;
    VertexBuffer buffer;
    VectorBuffer whole = Vertices(3);
    rows.Push("unsized=" + buffer.SetData(whole) + "," + buffer.SetDataRange(whole, 0, 1) + "," + buffer.GetData().size);
    buffer.SetSize(3, Layout());
    buffer.shadowed = true;
    VectorBuffer shortOne = Vertices(3);
    shortOne.Resize(shortOne.size - 1);
    rows.Push("short=" + buffer.SetData(shortOne));
    rows.Push("exact=" + buffer.SetData(whole));
    VectorBuffer back = buffer.GetData();
    rows.Push("read=" + back.position + "," + back.size + "|" + Bytes(back));
    // One vertex into slot 1; a range one vertex past the end is refused by the buffer; a source one byte short of
    // the range is refused before it.
    VectorBuffer one = Vertices(1);
    rows.Push("range=" + buffer.SetDataRange(one, 1, 1) + "," + buffer.SetDataRange(whole, 1, 3) + ","
        + buffer.SetDataRange(shortOne, 0, 3));
    back = buffer.GetData();
    rows.Push("afterRange=" + Bytes(back));
    const VertexBuffer@ constant = buffer;
    rows.Push("constRead=" + constant.GetData().size);
    return rows;
}

String[]@ t_index_data()
{
    String[] rows;
    for (uint large = 0; large < 2; ++large)
    {
        IndexBuffer buffer;
        VectorBuffer data;
        for (uint i = 0; i < 6; ++i)
        {
            if (large == 1)
                data.WriteUInt(70000 + i * 3);
            else
                data.WriteUShort(i * 3 + 1);
        }
        rows.Push("unsized" + large + "=" + buffer.SetData(data));
        buffer.SetSize(6, large == 1);
        buffer.shadowed = true;
        VectorBuffer shortOne = data;
        shortOne.Resize(data.size - 1);
        rows.Push("sizes" + large + "=" + buffer.indexCount + "," + buffer.indexSize + "," + buffer.dynamic + ","
            + buffer.shadowed);
        rows.Push("short" + large + "=" + buffer.SetData(shortOne) + "," + buffer.SetData(data));
        VectorBuffer back = buffer.GetData();
        rows.Push("read" + large + "=" + back.position + "," + back.size + "|" + Bytes(back));
        VectorBuffer two;
        two.WriteUInt(0xfffefdfc);
        two.WriteUInt(0xfbfaf9f8);
        rows.Push("range" + large + "=" + buffer.SetDataRange(two, 4, 2) + "," + buffer.SetDataRange(two, 5, 2));
        back = buffer.GetData();
        rows.Push("afterRange" + large + "=" + Bytes(back));
    }
    return rows;
}

String[]@ t_geometry()
{
    String[] rows;
    Geometry geometry;
    rows.Push("fresh=" + geometry.numVertexBuffers + "," + geometry.empty + "," + (geometry.indexBuffer is null));
    VertexBuffer vertices;
    vertices.SetSize(3, MASK_POSITION);
    IndexBuffer indices;
    indices.SetSize(3, false);
    VectorBuffer data;
    data.WriteUShort(0);
    data.WriteUShort(1);
    data.WriteUShort(2);
    indices.shadowed = true;
    indices.SetData(data);
    geometry.numVertexBuffers = 1;
    rows.Push("streams=" + geometry.SetVertexBuffer(0, vertices) + "," + geometry.SetVertexBuffer(1, vertices) + ","
        + (geometry.vertexBuffers[0] is vertices) + "," + (geometry.vertexBuffers[1] is null));
    geometry.SetIndexBuffer(indices);
    rows.Push("range=" + geometry.SetDrawRange(TRIANGLE_LIST, 0, 3) + "," + int(geometry.primitiveType) + ","
        + geometry.indexStart + "," + geometry.indexCount + "," + geometry.vertexStart + "," + geometry.vertexCount);
    rows.Push("range2=" + geometry.SetDrawRange(LINE_STRIP, 1, 2, 0, 3) + "," + int(geometry.primitiveType) + ","
        + geometry.indexStart + "," + geometry.indexCount + "," + geometry.empty);
    IndexBuffer other;
    @geometry.indexBuffer = other;
    rows.Push("indexBuffer=" + (geometry.indexBuffer is other) + "," + other.refs);
    geometry.lodDistance = 12.5f;
    rows.Push("lod=" + geometry.lodDistance);
    return rows;
}

String[]@ t_hostile_sizes()
{
    String[] rows;
    VectorBuffer four;
    four.WriteFloat(1.0f);
    VertexElement[] floats = {VertexElement(TYPE_FLOAT, SEM_TEXCOORD)};
    // 2^30 + 1 elements of 4 bytes: 4 bytes past 4 GiB, which 32 bits would count as 4.
    VertexBuffer huge;
    huge.SetSize(0x40000001, floats);
    rows.Push("hugeVertices=" + huge.vertexCount + "," + huge.SetData(four));
    VertexBuffer small;
    small.SetSize(1, floats);
    rows.Push("wrapRange=" + small.SetDataRange(four, 0, 0x40000001) + "," + small.SetDataRange(four, 0, 1));
    IndexBuffer indices;
    indices.SetSize(0x40000001, true);
    rows.Push("hugeIndices=" + indices.indexCount + "," + indices.SetData(four));
    indices.SetSize(1, true);
    rows.Push("wrapIndexRange=" + indices.SetDataRange(four, 0, 0x40000001) + "," + indices.SetDataRange(four, 0, 1));
    return rows;
}
