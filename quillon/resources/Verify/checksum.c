/*****************************************************
 *作者  :Fennick
 *邮箱  :fennick@example.com
 *说明  :常用校验算法的参考源码，与"数据校验"页的计算结果一致；
 *       可直接加入单片机或PC工程使用。
 *****************************************************/

typedef unsigned char  UCHAR;
typedef unsigned short USHORT;
typedef unsigned short UINT16;
typedef unsigned long  UINT32;
typedef unsigned long  ULONG;
typedef unsigned char  BOOL;

//==================================================
//                     校验和
//==================================================

/****************************************************
*函数名称：CheckSum8
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：8位校验和
*功   能：所有字节相加，取低8位
****************************************************/
UCHAR CheckSum8(const UCHAR *pBuf, ULONG nLen)
{
    UCHAR ucSum = 0;

    while (nLen--)
    {
        ucSum += *pBuf++;
    }
    return ucSum;
}

/****************************************************
*函数名称：CheckSum16
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：16位校验和
*功   能：所有字节相加，取低16位
****************************************************/
UINT16 CheckSum16(const UCHAR *pBuf, ULONG nLen)
{
    UINT16 usSum = 0;

    while (nLen--)
    {
        usSum = (UINT16)(usSum + *pBuf++);
    }
    return usSum;
}

/****************************************************
*函数名称：CheckSum32
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：32位校验和
*功   能：所有字节相加，取低32位
****************************************************/
UINT32 CheckSum32(const UCHAR *pBuf, ULONG nLen)
{
    UINT32 ulSum = 0;

    while (nLen--)
    {
        ulSum = (ulSum + *pBuf++) & 0xFFFFFFFFUL;
    }
    return ulSum;
}

/****************************************************
*函数名称：IntelHexCheckSum
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：Intel HEX记录的校验和
*功   能：8位校验和的补码，即0x100减去8位校验和
****************************************************/
UCHAR IntelHexCheckSum(const UCHAR *pBuf, ULONG nLen)
{
    return (UCHAR)(0x100 - CheckSum8(pBuf, nLen));
}

/****************************************************
*函数名称：NetCheckSum
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：TCP/IP校验和
*功   能：所有字节相加为32位和，高16位折叠到低16位
*         两次，再按位取反
****************************************************/
USHORT NetCheckSum(const UCHAR *pBuf, ULONG nLen)
{
    UINT32 ulSum = CheckSum32(pBuf, nLen);

    ulSum = (ulSum >> 16) + (ulSum & 0xFFFF);
    ulSum = ulSum + (ulSum >> 16);
    return (USHORT)(~ulSum & 0xFFFF);
}

/****************************************************
*函数名称：BCCVerify
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：BCC校验值
*功   能：所有字节异或
****************************************************/
UCHAR BCCVerify(const UCHAR *pBuf, ULONG nLen)
{
    UCHAR ucBcc = 0;

    while (nLen--)
    {
        ucBcc ^= *pBuf++;
    }
    return ucBcc;
}

//==================================================
//                     奇偶校验
//==================================================

/****************************************************
*函数名称：OddParity
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：1的个数为偶数时返回1，否则返回0
*功   能：奇校验位，使数据与校验位中1的个数为奇数
****************************************************/
BOOL OddParity(const UCHAR *pBuf, ULONG nLen)
{
    BOOL bParity = 1;
    UCHAR ucByte;
    UCHAR i;

    while (nLen--)
    {
        ucByte = *pBuf++;
        for (i = 0; i < 8; i++)
        {
            if (ucByte & 0x01)
            {
                bParity = !bParity;
            }
            ucByte >>= 1;
        }
    }
    return bParity;
}

/****************************************************
*函数名称：EvenParity
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：1的个数为奇数时返回1，否则返回0
*功   能：偶校验位，使数据与校验位中1的个数为偶数
****************************************************/
BOOL EvenParity(const UCHAR *pBuf, ULONG nLen)
{
    return !OddParity(pBuf, nLen);
}

//==================================================
//                   循环冗余校验
//==================================================

/****************************************************
*CRC8TAB：多项式0x31的CRC-8表，CRC8TAB[i]为单字节i
*         高位在前的CRC值
****************************************************/
const UCHAR CRC8TAB[256] =
{
    //0
    0x00, 0x31, 0x62, 0x53, 0xC4, 0xF5, 0xA6, 0x97,
    0xB9, 0x88, 0xDB, 0xEA, 0x7D, 0x4C, 0x1F, 0x2E,
    //1
    0x43, 0x72, 0x21, 0x10, 0x87, 0xB6, 0xE5, 0xD4,
    0xFA, 0xCB, 0x98, 0xA9, 0x3E, 0x0F, 0x5C, 0x6D,
    //2
    0x86, 0xB7, 0xE4, 0xD5, 0x42, 0x73, 0x20, 0x11,
    0x3F, 0x0E, 0x5D, 0x6C, 0xFB, 0xCA, 0x99, 0xA8,
    //3
    0xC5, 0xF4, 0xA7, 0x96, 0x01, 0x30, 0x63, 0x52,
    0x7C, 0x4D, 0x1E, 0x2F, 0xB8, 0x89, 0xDA, 0xEB,
    //4
    0x3D, 0x0C, 0x5F, 0x6E, 0xF9, 0xC8, 0x9B, 0xAA,
    0x84, 0xB5, 0xE6, 0xD7, 0x40, 0x71, 0x22, 0x13,
    //5
    0x7E, 0x4F, 0x1C, 0x2D, 0xBA, 0x8B, 0xD8, 0xE9,
    0xC7, 0xF6, 0xA5, 0x94, 0x03, 0x32, 0x61, 0x50,
    //6
    0xBB, 0x8A, 0xD9, 0xE8, 0x7F, 0x4E, 0x1D, 0x2C,
    0x02, 0x33, 0x60, 0x51, 0xC6, 0xF7, 0xA4, 0x95,
    //7
    0xF8, 0xC9, 0x9A, 0xAB, 0x3C, 0x0D, 0x5E, 0x6F,
    0x41, 0x70, 0x23, 0x12, 0x85, 0xB4, 0xE7, 0xD6,
    //8
    0x7A, 0x4B, 0x18, 0x29, 0xBE, 0x8F, 0xDC, 0xED,
    0xC3, 0xF2, 0xA1, 0x90, 0x07, 0x36, 0x65, 0x54,
    //9
    0x39, 0x08, 0x5B, 0x6A, 0xFD, 0xCC, 0x9F, 0xAE,
    0x80, 0xB1, 0xE2, 0xD3, 0x44, 0x75, 0x26, 0x17,
    //A
    0xFC, 0xCD, 0x9E, 0xAF, 0x38, 0x09, 0x5A, 0x6B,
    0x45, 0x74, 0x27, 0x16, 0x81, 0xB0, 0xE3, 0xD2,
    //B
    0xBF, 0x8E, 0xDD, 0xEC, 0x7B, 0x4A, 0x19, 0x28,
    0x06, 0x37, 0x64, 0x55, 0xC2, 0xF3, 0xA0, 0x91,
    //C
    0x47, 0x76, 0x25, 0x14, 0x83, 0xB2, 0xE1, 0xD0,
    0xFE, 0xCF, 0x9C, 0xAD, 0x3A, 0x0B, 0x58, 0x69,
    //D
    0x04, 0x35, 0x66, 0x57, 0xC0, 0xF1, 0xA2, 0x93,
    0xBD, 0x8C, 0xDF, 0xEE, 0x79, 0x48, 0x1B, 0x2A,
    //E
    0xC1, 0xF0, 0xA3, 0x92, 0x05, 0x34, 0x67, 0x56,
    0x78, 0x49, 0x1A, 0x2B, 0xBC, 0x8D, 0xDE, 0xEF,
    //F
    0x82, 0xB3, 0xE0, 0xD1, 0x46, 0x77, 0x24, 0x15,
    0x3B, 0x0A, 0x59, 0x68, 0xFF, 0xCE, 0x9D, 0xAC
};

/****************************************************
*函数名称：CRC8
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：CRC-8校验值
*功   能：多项式0x31，初值0x00，高位在前，查表计算
****************************************************/
UCHAR CRC8(const UCHAR *pBuf, ULONG nLen)
{
    UCHAR ucCrc = 0x00;

    while (nLen--)
    {
        ucCrc = CRC8TAB[ucCrc ^ *pBuf++];
    }
    return ucCrc;
}

/****************************************************
*函数名称：CRC16Default
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：CRC-16校验值
*功   能：多项式0x8005，初值0xFFFF，高位在前，
*         无结果异或
****************************************************/
UINT16 CRC16Default(const UCHAR *pBuf, ULONG nLen)
{
    UINT16 usCrc = 0xFFFF;
    UCHAR i;

    while (nLen--)
    {
        usCrc ^= (UINT16)(*pBuf++) << 8;
        for (i = 0; i < 8; i++)
        {
            if (usCrc & 0x8000)
            {
                usCrc = (UINT16)((usCrc << 1) ^ 0x8005);
            }
            else
            {
                usCrc = (UINT16)(usCrc << 1);
            }
        }
    }
    return usCrc;
}

/****************************************************
*函数名称：CRC16CCITT
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：CRC-16校验值
*功   能：多项式0x1021，初值0xFFFF，高位在前，
*         无结果异或
****************************************************/
UINT16 CRC16CCITT(const UCHAR *pBuf, ULONG nLen)
{
    UINT16 usCrc = 0xFFFF;
    UCHAR i;

    while (nLen--)
    {
        usCrc ^= (UINT16)(*pBuf++) << 8;
        for (i = 0; i < 8; i++)
        {
            if (usCrc & 0x8000)
            {
                usCrc = (UINT16)((usCrc << 1) ^ 0x1021);
            }
            else
            {
                usCrc = (UINT16)(usCrc << 1);
            }
        }
    }
    return usCrc;
}

/****************************************************
*函数名称：CRC16RTU
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：CRC-16校验值（数值，低字节先发送）
*功   能：反射多项式0xA001，初值0xFFFF，低位在前，
*         无结果异或
****************************************************/
UINT16 CRC16RTU(const UCHAR *pBuf, ULONG nLen)
{
    UINT16 usCrc = 0xFFFF;
    UCHAR i;

    while (nLen--)
    {
        usCrc ^= *pBuf++;
        for (i = 0; i < 8; i++)
        {
            if (usCrc & 0x0001)
            {
                usCrc = (UINT16)((usCrc >> 1) ^ 0xA001);
            }
            else
            {
                usCrc = (UINT16)(usCrc >> 1);
            }
        }
    }
    return usCrc;
}

/****************************************************
*函数名称：Reflect
*输   入：ulRef  数值
*         ch     位数
*输   出：镜像后的数值
*功   能：将数值的低ch位首尾镜像
****************************************************/
ULONG Reflect(ULONG ulRef, UCHAR ch)
{
    ULONG ulValue = 0;
    UCHAR i;

    for (i = 1; i < (UCHAR)(ch + 1); i++)
    {
        if (ulRef & 0x01)
        {
            ulValue |= 1UL << (ch - i);
        }
        ulRef >>= 1;
    }
    return ulValue;
}

/****************************************************
*函数名称：CRC32Default
*输   入：pBuf  数据缓冲区
*         nLen  数据长度
*输   出：CRC-32校验值
*功   能：多项式0x04C11DB7，反射表，初值0xFFFFFFFF，
*         结果异或0xFFFFFFFF（文件校验标准）
****************************************************/
ULONG CRC32Default(const UCHAR *pBuf, ULONG nLen)
{
    ULONG ulTable[256];
    ULONG ulCrc;
    ULONG i;
    UCHAR j;

    //每次计算前生成反射多项式的查找表
    for (i = 0; i < 256; i++)
    {
        ulTable[i] = Reflect(i, 8) << 24;
        for (j = 0; j < 8; j++)
        {
            ulTable[i] = ((ulTable[i] << 1) ^ ((ulTable[i] & 0x80000000UL) ? 0x04C11DB7UL : 0)) & 0xFFFFFFFFUL;
        }
        ulTable[i] = Reflect(ulTable[i], 32);
    }

    ulCrc = 0xFFFFFFFFUL;
    while (nLen--)
    {
        ulCrc = (ulCrc >> 8) ^ ulTable[(ulCrc ^ *pBuf++) & 0xFF];
    }
    return ulCrc ^ 0xFFFFFFFFUL;
}
