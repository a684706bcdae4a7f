/*
 * Runs the title controller against a real engine, a minimal hand-built title scene and a
 * temporary data folder, and checks what it keeps in memory, shows in the list and writes to
 * game.dat. Each test usually writes its files first, then loads the title, then acts through the
 * controller or the row controls and reads the files back. The controller outlives scene loads, so
 * a pointer taken after the first load is used again after later ones, while rows and other title
 * objects must be looked up anew. Log, audio and data folder settings are shared by the whole
 * process, which is why the fixture sets them up and restores the folder and the echo.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "persistence/title_controller.h"
#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "support/temp_folder.h"

namespace {

// Both ids have the form of a GUID, which matters in the deletion test: a world's own files are
// removed only for such an id.
constexpr const char* WORLD_A = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
constexpr const char* WORLD_B = "11111111-2222-4333-8444-555555555555";

// The smallest title scene the controller works with: the named objects of the scene contract
// and a row template with a name field, a date, and play and remove buttons.
SceneObject* BuildRow(Engine& e) {
  SceneObject* row = e.CreateObject("World Row");
  row->AddComponent<UiImage>();
  auto* item = row->AddComponent<WorldListItem>();
  SceneObject* name = e.CreateObject("Name", row);
  item->input = name->AddComponent<UiTextInput>()->GetRefAs<UiTextInput>();
  item->birthdayText = e.CreateObject("Date", row)->AddComponent<UiText>()->GetRefAs<UiText>();
  auto* play = e.CreateObject("Play", row)->AddComponent<UiButton>();
  // Play and remove sit 600 units apart and are 80 wide, so a click injected at the centre of one
  // cannot land on the other.
  play->rect = UiRect::At(Vec2(0.5f), Vec2(-300, 0), Vec2(80));
  item->playButton = play->GetRefAs<UiButton>();
  auto* remove = e.CreateObject("Remove", row)->AddComponent<UiButton>();
  remove->rect = UiRect::At(Vec2(0.5f), Vec2(300, 0), Vec2(80));
  item->removeButton = remove->GetRefAs<UiButton>();
  // The listener holds a Ref and checks it on each click instead of keeping a raw pointer to the
  // row's component.
  Ref<WorldListItem> ref = item->GetRefAs<WorldListItem>();
  remove->onClick.AddListener([ref] {
    if (WorldListItem* i = ref.Get()) i->OnRemove();
  });
  return row;
}

// Builds the scene in the order the controller will find it. spacerFirst decides whether the
// spacer stands before or after the new world button, so that a test can show the final order does
// not depend on the starting one.
void BuildTitle(Engine& e, bool spacerFirst) {
  e.CreateObject(TitleController::OBJECT_NAME)->AddComponent<TitleController>();
  SceneObject* canvas = e.CreateObject("Canvas");
  canvas->AddComponent<UiCanvas>();
  SceneObject* select = e.CreateObject(TitleController::WORLD_SELECT_NAME, canvas);
  SceneObject* list = e.CreateObject("List", select);
  if (spacerFirst) e.CreateObject(TitleController::SPACER_NAME, list);
  e.CreateObject(TitleController::NEW_WORLD_BUTTON_NAME, list)->AddComponent<UiButton>();
  if (!spacerFirst) e.CreateObject(TitleController::SPACER_NAME, list);
  // The template comes from the same builder as its copies but is renamed here. Copies keep the
  // name "World Row", and ListOrder relies on that difference to tell them from the template.
  SceneObject* templ = BuildRow(e);
  templ->SetName(TitleController::WORLD_LIST_ITEM_NAME);
  templ->SetParent(list, false);
  templ->GetComponent<WorldListItem>()->copyTemplate.build = BuildRow;
  e.CreateObject(TitleController::LOADING_SCREEN_NAME, canvas);
  e.CreateObject(TitleController::TITLE_AUDIO_NAME)->AddComponent<AudioSource>();
  SceneObject* linker = e.CreateObject("Linker");
  // The object stays inactive while the component is added and given its template, so the
  // reference is already set when the component becomes active.
  linker->SetActive(false);
  if (auto* item = templ->GetComponent<WorldListItem>())
    linker->AddComponent<Linker>()->worldListItemTemplate = item->GetRefAs<WorldListItem>();
  linker->SetActive(true);
}

// Looks at the scene after the frame's every-frame steps, before the frame's end loads a scene.
class LateProbe : public Component {
 public:
  // May be left empty, in which case the late step does nothing. A function that captures a test's
  // locals by reference must not be run by a frame after those locals are gone.
  std::function<void()> fn;

 protected:
  void OnLateUpdate() override {
    if (fn) fn();
  }
};

class TitleControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sound output opens before the first scene, as in the game, so its log line comes
    // before the title's.
    Audio::UseSilentOutput();
    Audio::Get();
    Log::SetEcho(false);
    dir = temp.Path();
    std::filesystem::create_directories(dir);
    DataFiles::SetFolder(dir);
    // The builder reads spacerFirst through this at each load, not at registration, so a test can
    // change the layout between two loads.
    engine.RegisterScene(TitleController::TITLE_SCENE, [this](Engine& e) { BuildTitle(e, spacerFirst); });
    engine.RegisterScene(TitleController::GAME_SCENE, [](Engine& e) { e.CreateObject("Game"); });
  }
  // Runs before the fixture's members are destroyed, so the engine is torn down with the data
  // folder already pointing back at the shared test folder.
  void TearDown() override {
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }
  // Looks the controller up by object name each time and gives null when the object or the
  // component is absent, so callers assert on it first.
  TitleController* Title() {
    SceneObject* o = engine.Find(TitleController::OBJECT_NAME);
    return o ? o->GetComponent<TitleController>() : nullptr;
  }
  // LoadScene only asks for the scene; the frame that follows carries the load out at its end. The
  // new objects exist on return but have not yet had a frame of their own.
  void LoadTitle() {
    engine.LoadScene(TitleController::TITLE_SCENE);
    engine.Frame(0.02f);
  }
  // Returns the file byte for byte, or "(missing)" when its size cannot be read. An empty file
  // gives an empty string, so the two cases stay distinct.
  std::string Read(const std::string& name) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / name, ec);
    if (ec) return "(missing)";
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream(dir / name, std::ios::binary).read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }
  // Replaces any earlier content. The stream is a temporary that closes at the end of the
  // statement, so the whole text is in the file before the next load reads it.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // The list's children by name, with rows named by their world id.
  std::vector<std::string> ListOrder() {
    std::vector<std::string> names;
    for (SceneObject* c : engine.Find("List")->Children()) {
      // A destroyed row can still be among the children until the engine clears it away, and must
      // not count as part of the order.
      if (c->IsDestroyed()) continue;
      const WorldListItem* item = c->GetComponent<WorldListItem>();
      names.push_back(item && c->Name() == "World Row" ? item->id : c->Name());
    }
    return names;
  }

  // Members are destroyed in reverse order: the engine goes first, while the folder object
  // declared before it still exists.
  TempFolder temp{"title"};
  std::filesystem::path dir;
  bool spacerFirst = false;
  Engine engine;
};

}  // namespace

TEST_F(TitleControllerTest, StartsWithTheLogLinesAndAnEmptyList) {
  LogCapture log;
  LoadTitle();
  std::vector<std::string> infos;
  // Info lines are compared as one whole sequence, so an extra, missing or reordered line fails
  // the test; lines of other levels are left out.
  for (const LogLine& l : log.Lines())
    if (l.level == LogLevel::Info) infos.push_back(l.text);
  EXPECT_EQ(infos, (std::vector<std::string>{"awake", "awake once", "scene loaded", "init", "get game data"}));
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->worlds.empty());
  EXPECT_FALSE(engine.Find(TitleController::WORLD_LIST_ITEM_NAME)->ActiveSelf());
  EXPECT_FALSE(engine.Find(TitleController::LOADING_SCREEN_NAME)->ActiveSelf());
  EXPECT_EQ(Read("game.dat"), "(missing)");  // nothing is written until the list changes
}

TEST_F(TitleControllerTest, NewWorldsStandNewestFirstWithTheSpacerLast) {
  for (bool first : {false, true}) {
    SCOPED_TRACE(first ? "spacer before the button" : "spacer after the button");
    spacerFirst = first;
    // The second pass must start from no file. Otherwise the three worlds saved by the first pass
    // would be read back and the count after creating three more would be 6.
    std::filesystem::remove(dir / "game.dat");
    LoadTitle();
    TitleController* title = Title();
    ASSERT_NE(title, nullptr);
    for (int i = 0; i < 3; ++i) title->CreateNewWorld();
    ASSERT_EQ(title->worlds.size(), 3u);
    // The worlds vector runs from oldest to newest while the list shows the reverse, hence the
    // indices 2, 1, 0. The template stays in the list as its last child.
    const std::vector<std::string> expected = {TitleController::NEW_WORLD_BUTTON_NAME,
                                               title->worlds[2].id,
                                               title->worlds[1].id,
                                               title->worlds[0].id,
                                               TitleController::SPACER_NAME,
                                               TitleController::WORLD_LIST_ITEM_NAME};
    // Wherever the spacer started, it ends right after the oldest row.
    EXPECT_EQ(ListOrder(), expected);

    const World& w = title->worlds[0];
    EXPECT_EQ(w.name, "");
    EXPECT_TRUE(IsGuid(w.id));
    EXPECT_TRUE(std::regex_match(w.birthday, std::regex(R"(\d\d/\d\d/\d{4})"))) << w.birthday;
    EXPECT_EQ(w.birthday, TitleController::Today());
    EXPECT_NE(w.seed, INT32_MAX);
    const std::string file = Read("game.dat");
    // One line for the two levels and one for each of the three worlds make 4 line breaks.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
    EXPECT_NE(file.find("," + w.id + "," + std::to_string(w.seed) + "," + w.birthday + "\n"), std::string::npos);
  }
}

TEST_F(TitleControllerTest, RenameRemoveAndThePlayButton) {
  // The first line holds the sound and music levels. Each later line is a name, id, seed and
  // birthday, oldest world first, so worlds[0] is Hill and worlds[1] is Dale.
  Write("game.dat", std::string("1,0.5\nHill,") + WORLD_A + ",-42,12/20/2026\nDale," + WORLD_B + ",7,12/21/2026\n");
  Write(std::string("world-") + WORLD_A + ".dat", "1,2,3,q\n");
  Write(std::string("player-") + WORLD_A + ".dat", "1,2,3\n0,1,2,3\n");
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->worlds.size(), 2u);
  engine.Frame(0.02f);  // the rows bind their controls before their first frame

  // Renaming through the row's field: ',' and line breaks do not reach the file.
  WorldListItem* row = title->worlds[1].world.Get();
  ASSERT_NE(row, nullptr);
  UiTextInput* field = row->input.Get();
  ASSERT_NE(field, nullptr);
  // Focus, text, then the end of the edit follow the path of a player's typing. The comma and the
  // line break are dropped without a space in their place, so "New, name\nhere" becomes "New
  // namehere" in the list, the field and the file alike.
  field->Focus();
  field->SetText("New, name\nhere");
  field->EndEdit();
  EXPECT_EQ(title->worlds[1].name, "New namehere");
  EXPECT_EQ(field->Text(), "New namehere");
  EXPECT_EQ(Read("game.dat"),
            std::string("1,0.5\nHill,") + WORLD_A + ",-42,12/20/2026\nNew namehere," + WORLD_B + ",7,12/21/2026\n");
  // An id that is not listed changes nothing but still writes the file.
  std::filesystem::remove(dir / "game.dat");
  title->UpdateName("nobody", "x");
  EXPECT_NE(Read("game.dat"), "(missing)");

  // Removing on the title keeps the world's own files.
  WorldListItem* first = title->worlds[0].world.Get();
  ASSERT_NE(first, nullptr);
  UiButton* remove = first->removeButton.Get();
  ASSERT_NE(remove, nullptr);
  // Goes through the listener that BuildRow attached, which calls OnRemove on the row, so the link
  // from row to controller is tested too.
  remove->onClick.Invoke();
  ASSERT_EQ(title->worlds.size(), 1u);
  EXPECT_EQ(Read("game.dat"), std::string("1,0.5\nNew namehere,") + WORLD_B + ",7,12/21/2026\n");
  EXPECT_EQ(Read(std::string("world-") + WORLD_A + ".dat"), "1,2,3,q\n");
  EXPECT_EQ(Read(std::string("player-") + WORLD_A + ".dat"), "1,2,3\n0,1,2,3\n");

  // Play, clicked in a frame: that frame shows the loading screen, then the game scene loads.
  bool loadingDrawn = false, selectDrawn = true;
  engine.CreateObject("Probe")->AddComponent<LateProbe>()->fn = [&] {
    SceneObject* loading = engine.Find(TitleController::LOADING_SCREEN_NAME);
    SceneObject* select = engine.Find(TitleController::WORLD_SELECT_NAME);
    loadingDrawn = loading && loading->ActiveSelf();
    selectDrawn = select && select->ActiveSelf();
  };
  WorldListItem* left = title->worlds[0].world.Get();
  ASSERT_NE(left, nullptr);
  UiButton* play = left->playButton.Get();
  ASSERT_NE(play, nullptr);
  UiSystem& ui = UiSystem::For(engine);
  // The press and the release are both queued at the same point before the frame, which then
  // handles them as one click.
  const Vec2 centre = play->ScreenRect().Center();
  ui.InjectPointerDown(0, centre);
  ui.InjectPointerUp(0, centre);
  engine.Frame(0.02f);
  EXPECT_TRUE(loadingDrawn);
  EXPECT_FALSE(selectDrawn);
  EXPECT_EQ(title->selectedWorldId, WORLD_B);
  EXPECT_EQ(engine.ActiveScene(), TitleController::GAME_SCENE);
  ASSERT_EQ(Title(), title);  // it survived, alone: the title UI went with its scene
  EXPECT_EQ(engine.Find(TitleController::WORLD_SELECT_NAME), nullptr);
  EXPECT_TRUE(title->Object().Children().empty());
  ASSERT_NE(title->GetSelectedWorld(), nullptr);
  // The seed 7 comes from the row of WORLD_B, which shows that the selected id still finds its
  // entry after the scene change.
  EXPECT_EQ(title->GetSelectedWorld()->seed, 7);
}

TEST_F(TitleControllerTest, TheTitleLoadedAgainKeepsOneControllerAndTheList) {
  Write("game.dat", std::string("0.25,0.75\nHill,") + WORLD_A + ",-42,12/20/2026\n");
  LoadTitle();
  TitleController* first = Title();
  ASSERT_NE(first, nullptr);
  engine.LoadScene(TitleController::GAME_SCENE);
  engine.Frame(0.02f);
  // Capturing starts after the first load, so the counts below cover the second load alone.
  LogCapture log;
  LoadTitle();
  EXPECT_EQ(log.CountContaining("awake once"), 0u);
  // The search is by substring, so "awake once" would count here as well: a first load would give
  // 2. Exactly 1 means the newly built controller logged its plain line and went no further.
  EXPECT_EQ(log.CountContaining("awake"), 1u);
  size_t controllers = 0;
  // Find returns a single object, so a leftover duplicate would go unnoticed. Walking all objects
  // with the default tag counts every controller.
  for (SceneObject* o : engine.FindAllWithTag("Untagged"))
    if (o->GetComponent<TitleController>()) ++controllers;
  EXPECT_EQ(controllers, 1u);
  EXPECT_EQ(Title(), first);
  EXPECT_EQ(TitleController::Instance(engine), first);
  ASSERT_EQ(first->worlds.size(), 1u);
  WorldListItem* row = first->worlds[0].world.Get();
  ASSERT_NE(row, nullptr);
  const UiTextInput* field = row->input.Get();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), "Hill");
  EXPECT_FLOAT_EQ(first->soundLevel, 0.25f);
  // The saved levels are what is heard.
  EXPECT_FLOAT_EQ(Audio::Get().SoundLevel(), 0.25f);
  EXPECT_FLOAT_EQ(Audio::Get().MusicLevel(), 0.75f);
  // The new scene's button is linked to the surviving controller.
  engine.Find(TitleController::NEW_WORLD_BUTTON_NAME)->GetComponent<UiButton>()->onClick.Invoke();
  EXPECT_EQ(first->worlds.size(), 2u);
}

TEST_F(TitleControllerTest, DeletionFromTheGameRemovesTheFilesOnlyForAGuidAndAfterTheWrite) {
  const std::string list =
      std::string("1,0.5\nHill,") + WORLD_A + ",-42,12/20/2026\nDale," + WORLD_B + ",7,12/21/2026\n";
  Write("game.dat", list);
  for (const char* id : {WORLD_A, WORLD_B}) {
    Write(std::string("world-") + id + ".dat", "1,2,3,q\n");
    Write(std::string("player-") + id + ".dat", "1,2,3\n0,1,2,3\n");
  }
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);

  // The game data file cannot be replaced: the world stays listed on disk, its files stay, the
  // deletion stays pending.
  std::filesystem::create_directory(dir / "game.dat.tmp");
  // The surviving controller carries this id into the next title load, and that load carries out
  // the deletion.
  title->worldToDeleteId = WORLD_A;
  LoadTitle();
  EXPECT_EQ(title->worldToDeleteId, WORLD_A);
  EXPECT_EQ(Read("game.dat"), list);
  EXPECT_NE(Read(std::string("world-") + WORLD_A + ".dat"), "(missing)");
  std::filesystem::remove(dir / "game.dat.tmp");

  // The id is not set again: the load finds it still pending from the failed attempt and finishes
  // the job, list first and files after.
  LoadTitle();
  EXPECT_EQ(title->worldToDeleteId, "");
  EXPECT_EQ(Read("game.dat"), std::string("1,0.5\nDale,") + WORLD_B + ",7,12/21/2026\n");
  EXPECT_EQ(Read(std::string("world-") + WORLD_A + ".dat"), "(missing)");
  EXPECT_EQ(Read(std::string("player-") + WORLD_A + ".dat"), "(missing)");
  EXPECT_NE(Read(std::string("world-") + WORLD_B + ".dat"), "(missing)");

  // An id that could name another file removes nothing.
  const size_t before = static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  // Put into a file name, this id would form a path that leaves the data folder. Unlike after a
  // failed write, the request is dropped, so it is not tried again on later loads.
  title->worldToDeleteId = "../x";
  LogCapture log;
  LoadTitle();
  EXPECT_EQ(title->worldToDeleteId, "");
  EXPECT_TRUE(log.Contains("not a GUID"));
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {})), before);
}

TEST_F(TitleControllerTest, DamagedRowsAreKeptAndWrittenBack) {
  // 2147483648 is one more than the largest signed 32-bit number, so the seed does not fit and the
  // row cannot become a world.
  const std::string bad = std::string("Broken,") + WORLD_B + ",2147483648,12/21/2026";
  Write("game.dat", "nan,0.5\n" + bad + "\nHill," + WORLD_A + ",-42,12/20/2026\n");
  LogCapture log;
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(log.Contains("line 1 of"));
  EXPECT_TRUE(log.Contains("line 2 of"));
  ASSERT_EQ(title->worlds.size(), 1u);
  // "nan" is no usable level, so the sound level falls back to 1. The music level 0.5 on the same
  // line is kept, as the rewritten first line "1,0.5" shows.
  EXPECT_FLOAT_EQ(title->soundLevel, 1.0f);
  // Removing the one good world forces a save, which must carry the damaged row through unchanged.
  title->RemoveWorld(WORLD_A);
  EXPECT_EQ(Read("game.dat"), "1,0.5\n" + bad + "\n");
}

TEST_F(TitleControllerTest, LevelsOutOfRangeTakeTheNearestEndAndSaySoOnce) {
  Write("game.dat", "5,-0.25\nHill," + std::string(WORLD_A) + ",-42,12/20/2026\n");
  LogCapture log;
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  EXPECT_FLOAT_EQ(title->soundLevel, 1.0f);
  EXPECT_FLOAT_EQ(title->musicLevel, 0.0f);
  EXPECT_EQ(title->worlds.size(), 1u);
  const std::string path = (dir / "game.dat").string();
  // One warning for each level: 5 is brought down to 1 and -0.25 up to 0. The ten frames further
  // down must not add more.
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  EXPECT_TRUE(log.Contains("Line 1 of " + path + ": the sound level 5 lies outside 0..1; 1 is used"));
  EXPECT_TRUE(log.Contains("Line 1 of " + path + ": the music level -0.25 lies outside 0..1; 0 is used"));
  for (int i = 0; i < 10; ++i) engine.Frame(0.02f);
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

TEST_F(TitleControllerTest, AFileTooLargeToBeAListIsNeitherReadNorOverwritten) {
  std::string huge = "1,0.5\n";
  // One byte over the limit is the smallest size that must be refused.
  huge.resize(TitleController::MAX_GAME_DATA_BYTES + 1, 'x');
  Write("game.dat", huge);
  LogCapture log;
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(log.Contains("Could not read"));
  EXPECT_TRUE(title->worlds.empty());
  title->CreateNewWorld();  // listed on the screen, but the file keeps what it holds
  EXPECT_EQ(title->worlds.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(dir / "game.dat"), huge.size());
}

TEST_F(TitleControllerTest, AListThatCannotBeSavedSaysSoKeepsItsRowsMarkedAndIsSavedOnRetry) {
  // The row's flag and its date line, which shows the mark in place of nothing.
  const auto dateLine = [](const World& w) {
    const WorldListItem* row = w.world.Get();
    const UiText* date = row ? row->birthdayText.Get() : nullptr;
    return date ? (row->Unsaved() ? "unsaved: " : "") + date->text : std::string("(no row)");
  };
  const auto markedUnsaved = [&dateLine](const World& w) {
    return dateLine(w) == "unsaved: Created " + w.birthday + WorldListItem::UNSAVED_MARK;
  };
  const auto waitForRetry = [this] {
    // One and a half retry intervals of frame time, so at least one retry falls due in each wait.
    for (double t = 0; t < TitleController::SAVE_RETRY_SECONDS * 1.5; t += 0.05) engine.Frame(0.05f);
  };
  // A folder standing at the file's name: every write fails until it goes.
  std::filesystem::create_directories(dir / "game.dat");
  LoadTitle();
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  // Loading alone reports no problem, because nothing has needed saving yet; the first change to
  // the list brings it out.
  EXPECT_EQ(title->SaveProblem(), "");
  title->CreateNewWorld();
  ASSERT_EQ(title->worlds.size(), 1u);
  EXPECT_TRUE(markedUnsaved(title->worlds[0]));
  EXPECT_NE(title->SaveProblem().find("not saved"), std::string::npos);
  waitForRetry();
  EXPECT_TRUE(markedUnsaved(title->worlds[0])) << "still failing";
  std::filesystem::remove(dir / "game.dat");
  waitForRetry();
  EXPECT_EQ(title->SaveProblem(), "");
  EXPECT_EQ(dateLine(title->worlds[0]), "Created " + title->worlds[0].birthday);
  EXPECT_NE(Read("game.dat").find(title->worlds[0].id), std::string::npos);

  // A list too large to read is never written over; once it can be read, its worlds join the
  // ones made meanwhile, which stand above them as the newer ones.
  std::string huge = "1,0.5\nHill," + std::string(WORLD_A) + ",-42,12/20/2026\n";
  // The filler is line breaks, so the file is over the limit yet holds one valid world once it is
  // cut down.
  huge.resize(TitleController::MAX_GAME_DATA_BYTES + 1, '\n');
  Write("game.dat", huge);
  LoadTitle();
  ASSERT_TRUE(title->worlds.empty());
  EXPECT_NE(title->SaveProblem().find("cannot be read"), std::string::npos);
  title->CreateNewWorld();
  // The id is copied because the world's index can change: when the file's older worlds join, they
  // go in front of it.
  const std::string made = title->worlds[0].id;
  EXPECT_TRUE(markedUnsaved(title->worlds[0]));
  waitForRetry();
  EXPECT_EQ(std::filesystem::file_size(dir / "game.dat"), huge.size());
  // Cuts the file after the first line break that follows the last real character. With "ab\n\n\n"
  // the last such character is at index 1, and a size of 3 leaves "ab\n".
  std::filesystem::resize_file(dir / "game.dat", huge.find_last_not_of('\n') + 2);
  waitForRetry();
  EXPECT_EQ(title->SaveProblem(), "");
  EXPECT_EQ(ListOrder(),
            (std::vector<std::string>{TitleController::NEW_WORLD_BUTTON_NAME, made, WORLD_A,
                                      TitleController::SPACER_NAME, TitleController::WORLD_LIST_ITEM_NAME}));
  const std::string saved = Read("game.dat");
  // The file lists worlds oldest first, the reverse of the screen, so the world read from disk
  // comes before the one made meanwhile.
  EXPECT_LT(saved.find(WORLD_A), saved.find(made)) << saved;
}
