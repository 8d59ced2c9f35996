// glibc's results for the clip curves (clipSample on glibc 2.36's libm,
// x86-64, flush-to-zero and denormals-are-zero on), recorded on Linux as
// hashes per 1/64 of the 2^32 float inputs: the reference that every binary
// of the engine is held to. clip_exhaustive_test prints the table anew when
// the library's results on the machine differ from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace skarnel {

constexpr size_t kClipBlocks = 64;
using ClipHashes = std::array<uint64_t, kClipBlocks>;

// The sampled run takes the inputs whose bit pattern modulo 2^31 is a
// multiple of this.
constexpr uint64_t kSampleStride = 4099;

// Sinus, Sinus wrap, Sharp sinus, Atan; every input.
constexpr std::array<ClipHashes, 4> kGlibcClipHashes = {
    // Sinus
    ClipHashes{
        0x018f23c15dbef5b2u, 0x9503c306cbc278d7u, 0xeac1287892173409u, 0x04c3fa2ab8172410u,
        0x79f55372b2ae8073u, 0x0ffe46a7840c0b95u, 0x255ba746b2c28edbu, 0xf411a0d6bda2f131u,
        0x63c1988b938aa7e2u, 0x095c27ae670a58f7u, 0x2dd8e4fbe86ed63bu, 0xc64a6cbe941147fcu,
        0x208792c932ccb738u, 0x6cb6014f1ea83f31u, 0xdf3be3dbd5da9ea6u, 0xf4d41fe3928d317bu,
        0xad1c657c0041d1c4u, 0x56abdfaec62716e5u, 0xadf33fac3dc72e01u, 0x5cf6161ed2a3cf87u,
        0xfdad7d12a5af1f81u, 0xdd2ac45390ab401cu, 0xa690b50a44c5e39bu, 0x924a2dd541676bdcu,
        0x85c80eb71eca9d88u, 0x3bad856b9e4579deu, 0x919d52b3e9f05465u, 0x80d8d70d79a40413u,
        0x9f3a97fa55749ca5u, 0xa4cb5265acb392c3u, 0x9a1d46b4eb03cb70u, 0xc122c07312ab8db3u,
        0xad13e324e0aac1cfu, 0x57e45a972be5425bu, 0xc0bba144d10a3f77u, 0x2a1f0e036d053d51u,
        0x2f1087b83e46ea3eu, 0x19bd78e775ff3fd1u, 0x7f0bae7a44b45054u, 0x1b50c54ba560f622u,
        0xf57044e1b8b979d2u, 0xe7ccd0441a8b4997u, 0x1a31572db121becau, 0x7e4374588fbb8095u,
        0x8ebdc7fff0731b01u, 0x8d25c91191e4ed19u, 0x16a28cb2dbf56d88u, 0x8354240b81dcdc16u,
        0xb99beb827728ef97u, 0xa935f4979be3f00du, 0xa36b7c19dd2ea847u, 0x8d6c85b52ee250e7u,
        0x525e0c271ef57faeu, 0x3816e2458163b3a4u, 0x9318f733dbfe3591u, 0xd66efa22cd46ef7fu,
        0x4263271367e9aa05u, 0xcdf92f038e5e7570u, 0x0363ea3b7b4a1509u, 0x35dca83ef6dfef6au,
        0x4812e681745de5dcu, 0xbda592ae6c989e33u, 0x6c8f322963604e80u, 0x346898be0691bed7u,
    },
    // Sinus wrap
    ClipHashes{
        0x018f23c15dbef5b2u, 0x9503c306cbc278d7u, 0xeac1287892173409u, 0x04c3fa2ab8172410u,
        0x79f55372b2ae8073u, 0x0ffe46a7840c0b95u, 0x255ba746b2c28edbu, 0xf411a0d6bda2f131u,
        0x63c1988b938aa7e2u, 0x095c27ae670a58f7u, 0x2dd8e4fbe86ed63bu, 0xc64a6cbe941147fcu,
        0x208792c932ccb738u, 0x6cb6014f1ea83f31u, 0xdf3be3dbd5da9ea6u, 0xb6bc092873ea72a5u,
        0x8be72823dfce6253u, 0x35c503cae525851du, 0x22ca9b3cbf207091u, 0x8d3676566aefab68u,
        0xbdde7b9aa7f84daeu, 0x314c0679a9651b2cu, 0x540eacebb4157accu, 0xa0de769b9226ad0au,
        0x07cb5a801175fbfdu, 0x2d9567fe16114cc4u, 0xebcdb9d2959e9bd3u, 0xb651d167717afbd9u,
        0x659070eb0b61bf6bu, 0x34de7682031f086bu, 0x5fbcec9757f366f0u, 0x05bedadb6c6a335au,
        0xad13e324e0aac1cfu, 0x57e45a972be5425bu, 0xc0bba144d10a3f77u, 0x2a1f0e036d053d51u,
        0x2f1087b83e46ea3eu, 0x19bd78e775ff3fd1u, 0x7f0bae7a44b45054u, 0x1b50c54ba560f622u,
        0xf57044e1b8b979d2u, 0xe7ccd0441a8b4997u, 0x1a31572db121becau, 0x7e4374588fbb8095u,
        0x8ebdc7fff0731b01u, 0x8d25c91191e4ed19u, 0x16a28cb2dbf56d88u, 0x29a052beb6700844u,
        0x8b70e401553a5b79u, 0xc9d9810f05561f21u, 0xd5a4a1f2be030f99u, 0x24a3c14b1ddbd979u,
        0x94152904e57477c2u, 0xd93884f69c614510u, 0x4ccc4a8f0ed24453u, 0xe0feda65e18a45dcu,
        0x3f17d6154e6a5941u, 0xa68f91a1b9cb9b54u, 0x99d5ec45ca2611bbu, 0xce08c20186f6a28eu,
        0xfa7db6b5cf84e0fcu, 0x976c45397568a6c7u, 0x33868292482da555u, 0x60f3fbe6f022fa06u,
    },
    // Sharp sinus
    ClipHashes{
        0x7a32e4756ae7e23fu, 0x40e356d62749bf96u, 0xda7469b08ce19e9eu, 0xa3396de04f2b7c9cu,
        0x89417f47f6ec3754u, 0xd6840302f4b8c921u, 0x444065a1bd517de7u, 0x861cc37327aa0071u,
        0x9e4d33616a7cd703u, 0xd110d7c5feb5acd0u, 0x081b084de2afd85au, 0xf055a191cd30f481u,
        0xa44d8c1e09ad3aceu, 0x13360874b9488d1bu, 0x77d7f34f95c1985au, 0x09242dacf670b823u,
        0x98bfd0620845e25fu, 0x14948000c4d90bd3u, 0xdc2abaf5aab7c719u, 0x75f8a22659d26f33u,
        0x2c6dbeacc0f6ed4du, 0x0be9de5c019ee13eu, 0x23ffdfcef0545e34u, 0x61800a1e7990e1b0u,
        0x04584134c514c99du, 0xd3d59f834ad401d5u, 0xd81a43e4da5d02ccu, 0x8036fe728f3b2de9u,
        0xbf3e5d7c440bedc5u, 0x571d0a6c9d998bd3u, 0x093e253bba2585d6u, 0x1bf4cffd1bc7494fu,
        0x94b714c4dba05298u, 0x07ef513470d77636u, 0x00dc890300b5ae21u, 0x87c5255137bec706u,
        0x16a4fb5d06392c09u, 0x6e10f48c1761ec75u, 0xb592446bd5a29a0au, 0x9c590ae33becd5fbu,
        0x80cef4303009dedbu, 0x8e198edcb987bc37u, 0x1a0f1d04dc031764u, 0x192cd8c09f45d8d7u,
        0xdb27c62292472afdu, 0x1b39ab06781700b9u, 0xfa572b31dd551845u, 0x8f0c715eeef3d4c0u,
        0x81ef979fe0db4066u, 0xdcd851d790560375u, 0xe894e15123c2a115u, 0xe9e6bff8aa854ce1u,
        0x0c7480a5a35277fbu, 0xb567e12aa19ff936u, 0x5b2bc537e2e7609bu, 0x73c45895a6d625f1u,
        0xa006967904358222u, 0x50a10f7d4ee6d238u, 0xf6d0e9517de40458u, 0xa0bb726781b8ffe5u,
        0x9feaeb6115af6dabu, 0x559509ccbc7713aau, 0x810e31f259ba49b6u, 0xae1970edb567eca2u,
    },
    // Atan
    ClipHashes{
        0x39203f3e07eb3fc6u, 0xeedba70b5b402dbdu, 0xd1f7bbc86d1bd284u, 0x3e308c0d345c472fu,
        0xab42f3d62aa13451u, 0xaaeda0c79a815bc0u, 0xff7eae2899b50924u, 0x7e20ed175819f4e5u,
        0x937ef7194fab1168u, 0xfd8d1390f1c9e568u, 0x586177ec594db971u, 0x59062352495c67c0u,
        0x2da6310ba71cd4dcu, 0x31b48b98b24b70f8u, 0x3daa677fafedb288u, 0x73da78818814fd2eu,
        0x2f2dd037fd88a0ecu, 0x56abae585b0c1663u, 0x712ecbe27887f123u, 0xdc03f9b9ec7dc438u,
        0x7e61f5a3eae79abbu, 0xf2c8729f68c854a8u, 0x3604c250bcc2b468u, 0xd2b5e6e92e01926cu,
        0x2eb43c1b9aa2a5f9u, 0x6778f9060e6b7a62u, 0xd8c78e35998207feu, 0x332e2e81e346deb2u,
        0xe29ff2ccef00df4du, 0xb871377609e6c669u, 0x939210cea4c1a698u, 0xb09f8e5474a5e36bu,
        0x1d2c33c4621946dbu, 0xf2606ad08e0d6f16u, 0xa4a75353966b2b46u, 0x8b726eb6834b111bu,
        0xfeaf8805faf795aeu, 0xfaea0e5b83426f31u, 0xca2ca21b01489d41u, 0x38d2e58cc5705018u,
        0x19e5998cb019030bu, 0x06aa5f964275273cu, 0xad36b492dc43d659u, 0xa7f8c079dc3c90b1u,
        0x4ef742ceab5a62bdu, 0x791e7a9359f1a808u, 0x482f154fda1e933bu, 0x8ff6f51551922217u,
        0xf0bc1b36de720c14u, 0x09d487000f436e89u, 0x91696bd672452c40u, 0x1970599c994a52beu,
        0x2fcffaf0eabe5e38u, 0x859aa02c34914453u, 0x466a84b9c5a2d723u, 0xbb9592f73190b638u,
        0xfce8f98aa4147233u, 0xe837f94b221a1666u, 0x88fb74508cd10545u, 0xda17855e82994e80u,
        0x8edcad28fef0d9e9u, 0xe9dd5ba4f8bc52adu, 0x37b4a12dbcf056f7u, 0xc4c2a210c44e1399u,
    },
};

// The same for the sampled inputs.
constexpr std::array<ClipHashes, 4> kGlibcSampledHashes = {
    // Sinus
    ClipHashes{
        0xd41e54e0977bfff9u, 0x54259a3ee46d54a8u, 0xc42ce58d3d475c84u, 0x95925d63e33d6a76u,
        0x460cad4c6057a3beu, 0xa393c8bc05f77eb6u, 0x8e73201b4f25cdfdu, 0x9dbdb7017cbfb5dbu,
        0x9b7494e25f3613c5u, 0xa00ed0f8072f63dfu, 0x817b27b67211adb4u, 0x3222d9147de7602eu,
        0x3c638c6f4253fb1fu, 0x8e7097163dd1fe1cu, 0x294ef75703cff549u, 0xc02fc2beb305de80u,
        0x5bf19833a15df3a0u, 0x6610beb14e238bbbu, 0x373cab12f160f42cu, 0x5bcb1fd5aeaf834du,
        0xe2e6c533c5f18f52u, 0x3dde2ebdc313f8dcu, 0x749f83655297b60cu, 0x080cef8d0f190453u,
        0x0ae53c977ac33168u, 0xd87ae26072235d15u, 0x6e1a7852324f4b86u, 0x08b1528e404d0f8fu,
        0x6bf50d44ca3292eeu, 0x69c1669c6ab86603u, 0x850b1626454ae019u, 0x3d88f2ca6e9cbffau,
        0x9017dc1c41525ee6u, 0xffac1a26d270f316u, 0x4e8a1895f6bbd850u, 0xf533d8514c61c52cu,
        0xb5da6823ce06bc9fu, 0xd7572c5e151f4efau, 0x203dd1228a6ad4b5u, 0xf9c23b5e59659b08u,
        0x580c9c915dcadd9du, 0x6b707a14c287b0e3u, 0x94e8c2774f803e79u, 0x2c06c0d089219fd4u,
        0xa00587013b128017u, 0x74b86bf8ac2f08f8u, 0x0daa94c73f32a5a1u, 0x87f1ebb86623ed98u,
        0xd4b97d8f9863bb35u, 0x6840a47ad6bcab00u, 0x7170c7dbf9a3effau, 0x28487c9fd17434b0u,
        0x7a92d9656edacacau, 0xc32facc0ddde3defu, 0x1d1f21269ed00d69u, 0x5a570a257fa3bb83u,
        0xe7ef59e21505d72eu, 0x45139efa484aaf9bu, 0xd1af0611ba5dcf91u, 0x505829f8645f7feeu,
        0xff0c29cf13721630u, 0xe00c4effcafd0b02u, 0x02a6b22166e365f4u, 0x5d3dee83b89d19e7u,
    },
    // Sinus wrap
    ClipHashes{
        0xd41e54e0977bfff9u, 0x54259a3ee46d54a8u, 0xc42ce58d3d475c84u, 0x95925d63e33d6a76u,
        0x460cad4c6057a3beu, 0xa393c8bc05f77eb6u, 0x8e73201b4f25cdfdu, 0x9dbdb7017cbfb5dbu,
        0x9b7494e25f3613c5u, 0xa00ed0f8072f63dfu, 0x817b27b67211adb4u, 0x3222d9147de7602eu,
        0x3c638c6f4253fb1fu, 0x8e7097163dd1fe1cu, 0x294ef75703cff549u, 0x44bc676f765ed496u,
        0x550e01f8a8c27394u, 0x95bfca1cbbeaf7deu, 0x309519ffb8d4d294u, 0x1bd5f6302f03feb2u,
        0xa2fb50c0c1190c72u, 0xe272ba6730f1b92eu, 0x23d5dd8c2620c7c2u, 0xd6a22c6f4ec43d41u,
        0x61fa33f43f40b939u, 0x36df1f85f62b8fecu, 0x2549d7a2dd96db23u, 0x5a288e2b58d33c72u,
        0xa7040b41a6f5d996u, 0x85f71f87dcb06470u, 0x5bff91f971110b58u, 0xf1d988d158eb32a4u,
        0x9017dc1c41525ee6u, 0xffac1a26d270f316u, 0x4e8a1895f6bbd850u, 0xf533d8514c61c52cu,
        0xb5da6823ce06bc9fu, 0xd7572c5e151f4efau, 0x203dd1228a6ad4b5u, 0xf9c23b5e59659b08u,
        0x580c9c915dcadd9du, 0x6b707a14c287b0e3u, 0x94e8c2774f803e79u, 0x2c06c0d089219fd4u,
        0xa00587013b128017u, 0x74b86bf8ac2f08f8u, 0x0daa94c73f32a5a1u, 0x2c282a1678bfe327u,
        0x7e14bdbea2fe1310u, 0x3a1cb92942a59cd6u, 0x71d966baf612accbu, 0xdd5664aaf99a2606u,
        0x7c4334e49e3333bfu, 0xad5fa1d294e761f3u, 0xe27a4f3b70c9ccb1u, 0xea8c4e3a2f389c88u,
        0x09a35374c2db34d3u, 0x655c3b3d3096ed52u, 0xf9eb6ce92991cd31u, 0xa4d061ed696392b4u,
        0x27e03b578933643cu, 0xa264c72de59167c9u, 0xd60346988cb59f23u, 0x86bf2225251d6736u,
    },
    // Sharp sinus
    ClipHashes{
        0x4d5e33be855a8f8bu, 0x18c7e0c7922656f9u, 0x28fad001c7a2359cu, 0xca999980e89b3003u,
        0x09c005d3a8eaea6bu, 0x8a131fde233ff0c7u, 0xd273d1b98d3f8841u, 0x65db6b255fbb7542u,
        0xb8080e8ca7ee7ad3u, 0x6a3108ad972a47fau, 0x7ee6bc25fdebc7c4u, 0x72d10cd269f0c93du,
        0x0023611b3f45ccdcu, 0x8ea1628fc6dafa28u, 0x66dec691ca855a32u, 0x14fe85ff069c6cccu,
        0xec6c2712fdcf459au, 0xd4a4038f9c005228u, 0xf84e55c30d0be9f5u, 0x3bd5805fabec3e02u,
        0xdce84f827430f06du, 0xaa5d3c05928fc740u, 0x53bc850bc475b77eu, 0x63394b835c7b6cdcu,
        0xbde85abae3abf593u, 0x333411010d6aaa74u, 0xf172698753e1503fu, 0x68ed27aab468a932u,
        0x84eb9f633707fc24u, 0xe2528e44d1655897u, 0xd199fdc327451a7fu, 0xd6cd8f3f6010155cu,
        0x5eb216b0f73095c1u, 0x79d8ebb8e8b22556u, 0xd1df1be2dfdd2bb1u, 0xec28b9333e081705u,
        0x5f856efee52c8b4au, 0xbc47de250c5e7dc8u, 0xc9207d81e1e1034bu, 0x70a27d5e48180c56u,
        0xe28cea228d6b9c28u, 0x08e0946c043a087fu, 0xab65c1cab1f75e7du, 0x6a882e11a56a9833u,
        0x1628edaaf9699531u, 0x941224fc04a1c9fbu, 0x4a6ca2d5c1a88842u, 0x8069c38495e0a5a8u,
        0xdc93984ca3423ad2u, 0x6e92eed88e6d5430u, 0x0809c722f1387011u, 0x9f539f7971d2aadfu,
        0x16bd24e0cd4b8f2au, 0xf3d0f9268438aecbu, 0x332e70e5fed432a8u, 0xbc1b0af6d90327dcu,
        0xeac3d02d1093f064u, 0x79ca307a6787b491u, 0xde50285b2c5986fdu, 0xa6f6c5af2652712bu,
        0xc5fbfe211c954986u, 0x04299347016478d8u, 0xc29d13f8bbf085b5u, 0x4efa8488766f8758u,
    },
    // Atan
    ClipHashes{
        0xf1cb6c60d7d36f4du, 0x6fe558d14ee32f92u, 0xf4d347debe29b2efu, 0x86c54fc9d5ad6fd5u,
        0x3d7d514199567353u, 0xf7b6d7fc8a74b6f1u, 0x92e012d140d39686u, 0xffb0af3c800fa7c6u,
        0xa445596d58b7cb82u, 0x0aab1712c58f02a3u, 0xf59aa351917f1fd3u, 0x2a9d6ab4eaffce06u,
        0x6367bbbbc019fe1au, 0x73023077672dadaau, 0x30de9725bd458af5u, 0xc238e381b94f7066u,
        0x7e6edf18843fbe88u, 0xa9a99dcb18f93874u, 0x842d2d9852f4394eu, 0xe560f5c7062a90d2u,
        0xb4766dc4ae1ad363u, 0x9c7e24043a75fbafu, 0x027f552f0c46df67u, 0xad32a8775cd2d511u,
        0xc56519543aaed38bu, 0xec99b83be9c03d0au, 0x0ce2930e505e027bu, 0x97987f0700088bd9u,
        0xdfb229f1503ccb05u, 0xb3dc0b16cb7dbc54u, 0xa0be3eae86b57dfbu, 0x3232262c2892ce00u,
        0xe60a09b31e945b64u, 0x37512019b804b4dbu, 0xd3e0101087c3a64du, 0x74d27a804514711fu,
        0x52daef4a7d640c0du, 0xe3cd45046c8a8207u, 0x0f291979de31c75du, 0xaad032fa91f8a609u,
        0x8cc690e0143d2bf2u, 0xbdf5752816666d19u, 0xcf04669c8bbc5e8cu, 0x437d2d249c69c24du,
        0xa8c4cb8a26762039u, 0x6a456fded018bbb3u, 0x6d33b6adeaaafde2u, 0x6669f257b847743cu,
        0x05624ba4c701549cu, 0xaaee8b1931a67249u, 0xfd5b18f2a6e7e0dau, 0xceaca6f48343b43cu,
        0xd491d081d6841e55u, 0xf32f5b28c870ef41u, 0x2bdc0d794f039b1bu, 0xbcf5524e9bae2a97u,
        0x7cd8f538b55e55adu, 0x15b889e365000567u, 0xa3fd4d84a212d461u, 0x98c2370a02b21aa2u,
        0x53b3aa8f0c727897u, 0x7851d242f616c3edu, 0xbaa1ce87301a0111u, 0x2de3ffdadd2dfacau,
    },
};

}  // namespace skarnel
