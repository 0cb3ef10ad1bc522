// Temporary files of downloads: made in a private directory, and only those
// are ever deleted.
#include "DSTemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

class TemporaryFiles : public ::testing::Test {
protected:
    void TearDown() override { ds_remove_temporary_directory(); }
};

TEST_F(TemporaryFiles, DirectoryIsPrivate)
{
    const std::string directory = ds_temporary_directory();
    ASSERT_FALSE(directory.empty());
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ds_temporary_directory(), directory);
}

TEST_F(TemporaryFiles, OwnFileIsDeletedOnce)
{
    const std::string path = ds_make_temporary_file(".csv");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(".csv"), path.size() - 4);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_TRUE(ds_is_own_temporary_file(path));
    EXPECT_TRUE(ds_remove_temporary_file(path));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_FALSE(ds_remove_temporary_file(path));
}

TEST_F(TemporaryFiles, OtherFilesAreNeverDeleted)
{
    QTemporaryDir elsewhere;
    const QString user_file = QDir(elsewhere.path()).filePath(QStringLiteral("data.csv"));
    {
        QFile file(user_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a,b\n");
    }
    const std::string directory = ds_temporary_directory();
    // A file the application did not make, even inside its directory.
    const std::string planted = directory + "/planted.csv";
    {
        QFile file(QString::fromStdString(planted));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::string own = ds_make_temporary_file(".txt");
    const std::string own_name = own.substr(own.rfind('/') + 1);
    const std::string cases[] = {
        user_file.toStdString(),
        planted,
        directory + "/../" + directory.substr(directory.rfind('/') + 1) + "/planted.csv",
        elsewhere.path().toStdString() + "/" + own_name,
        "",
        "relative.csv",
        directory,
    };
    for (const std::string &path : cases) {
        EXPECT_FALSE(ds_remove_temporary_file(path)) << path;
    }
    EXPECT_TRUE(QFileInfo::exists(user_file));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(planted)));
    // The own file is still removable through a path with "." parts.
    EXPECT_TRUE(ds_remove_temporary_file(directory + "/./" + own_name));
    QFile::remove(QString::fromStdString(planted));
}
