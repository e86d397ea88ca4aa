// SaveProbe: the standard BinaryFormatter side of the save-file interoperability tests.
// Built by the tests as Gruppetto.exe so that its assembly is the library the save files name.
//   read FILE        prints the graph in FILE as the tests' description text
//   write DESC OUT   serialises the description in DESC to OUT
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

[assembly: System.Reflection.AssemblyVersion("1.0.0.0")]

[Serializable]
public class LocalGameData {
    public string UserKey;
    public bool shouldShowAdAtNextRace;
    public LocalGameData(string usrKey) { UserKey = usrKey; }
}

[Serializable]
public class CmpPlayerData {
    public int pId;
    public string name;
    public float totalTime;
}

[Serializable]
public class LocalChampionship {
    public int nbRaces;
    public int finishedRaces;
    public int difficulty;
    public List<CmpPlayerData> Players;
}

static class SaveProbe {
    // Strings travel as hex of their UTF-8 bytes, so the console's encoding never matters.
    static string Text(string s) {
        if (s == null) return "null";
        var sb = new StringBuilder("s:");
        foreach (byte b in Encoding.UTF8.GetBytes(s)) sb.Append(b.ToString("x2"));
        return sb.ToString();
    }

    // Each call makes a new string instance, as the game builds its names.
    static string Untext(string t) {
        if (t == "null") return null;
        string hex = t.Substring(2);
        var bytes = new byte[hex.Length / 2];
        for (int i = 0; i < bytes.Length; i++) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
        return Encoding.UTF8.GetString(bytes);
    }

    static string Bits(float f) { return BitConverter.ToUInt32(BitConverter.GetBytes(f), 0).ToString("x8"); }

    static float Unbits(string h) {
        return BitConverter.ToSingle(BitConverter.GetBytes(UInt32.Parse(h, NumberStyles.HexNumber)), 0);
    }

    static void Describe(object o, TextWriter w) {
        var g = o as LocalGameData;
        if (g != null) {
            w.Write("LocalGameData\nkey " + Text(g.UserKey) + "\nad " + (g.shouldShowAdAtNextRace ? 1 : 0) + "\n");
            return;
        }
        var c = (LocalChampionship)o;
        w.Write("LocalChampionship\nnbRaces " + c.nbRaces + "\nfinishedRaces " + c.finishedRaces + "\ndifficulty " +
                c.difficulty + "\ncount " + c.Players.Count + "\ncapacity " + c.Players.Capacity + "\n");
        foreach (var p in c.Players) w.Write("player " + p.pId + " " + Text(p.name) + " " + Bits(p.totalTime) + "\n");
    }

    static object Build(string[] lines) {
        var fields = new Dictionary<string, string>();
        var players = new List<CmpPlayerData>();
        foreach (var line in lines) {
            var parts = line.Split(' ');
            if (parts[0] == "player") {
                var p = new CmpPlayerData();
                p.pId = int.Parse(parts[1]);
                p.name = Untext(parts[2]);
                p.totalTime = Unbits(parts[3]);
                players.Add(p);
            } else if (parts.Length == 2) {
                fields[parts[0]] = parts[1];
            }
        }
        if (lines[0] == "LocalGameData") {
            var g = new LocalGameData(Untext(fields["key"]));
            g.shouldShowAdAtNextRace = fields["ad"] == "1";
            return g;
        }
        var c = new LocalChampionship();
        c.nbRaces = int.Parse(fields["nbRaces"]);
        c.finishedRaces = int.Parse(fields["finishedRaces"]);
        c.difficulty = int.Parse(fields["difficulty"]);
        c.Players = new List<CmpPlayerData>();
        foreach (var p in players) c.Players.Add(p);  // one at a time, as the game fills it
        return c;
    }

    static int Main(string[] args) {
        var formatter = new BinaryFormatter();
        if (args.Length == 2 && args[0] == "read") {
            using (var f = File.OpenRead(args[1])) Describe(formatter.Deserialize(f), Console.Out);
            return 0;
        }
        if (args.Length == 3 && args[0] == "write") {
            var built = Build(File.ReadAllLines(args[1]));
            using (var f = File.Create(args[2])) formatter.Serialize(f, built);
            return 0;
        }
        Console.Error.WriteLine("usage: read FILE | write DESC OUT");
        return 2;
    }
}
